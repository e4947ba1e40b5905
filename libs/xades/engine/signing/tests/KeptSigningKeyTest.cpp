// The signing key an engine object keeps between its signatures: used again only for the same
// certificate and the same key bytes, decoded afresh for anything else - a key replaced in the
// store is used, not the one kept - and the certificate choice still serves one call only.
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "ChangeStamp.h"
#include "common/Base64Text.h"
#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "tests/KZ4XMLSignTestSupport.h"
#include "signing/KeptSigningKey.h"
#include "KeyStore.h"
#include "OpenSslOwned.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using engtest::ErrorText;
using engtest::Signed;
using kz4::certstore::KeyStore;
using kz4::openssl::EvpPkeyPtr;
using signtest::ReadBytes;
using signtest::ReadPkiKey;
using signtest::Sha1Thumbprint;
using signtest::SignerStoreTest;
using signtest::XmlsecVerify;

constexpr char kSignerContainer[] = "kz4-builder-signer";  // SignerStore's container
constexpr char kDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Faktura xmlns=\"urn:kz4:f\"><Kwota>1000 PLN</Kwota></Faktura>";

using ParamBldPtr = kz4::openssl::Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using ParamPtr = kz4::openssl::Owned<OSSL_PARAM, OSSL_PARAM_free>;
using PkeyCtxPtr = kz4::openssl::Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using BignumPtr = kz4::openssl::Owned<BIGNUM, BN_free>;

// The key with the same public half but wrong private numbers (d and both CRT exponents moved
// by two): it passes the store's check that the key belongs to the certificate, and every
// signature it makes is wrong.
EvpPkeyPtr WrongPrivateHalf(EVP_PKEY* key) {
  const char* names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                         OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                         OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                         OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  std::vector<BignumPtr> numbers;
  const ParamBldPtr build(OSSL_PARAM_BLD_new());
  for (const char* name : names) {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) {
      ADD_FAILURE() << name;
      return nullptr;
    }
    numbers.emplace_back(number);
    const std::string changed = name;
    if (changed == OSSL_PKEY_PARAM_RSA_D || changed == OSSL_PKEY_PARAM_RSA_EXPONENT1 ||
        changed == OSSL_PKEY_PARAM_RSA_EXPONENT2) {
      EXPECT_EQ(BN_add_word(number, 2), 1);
    }
    EXPECT_EQ(OSSL_PARAM_BLD_push_BN(build.get(), name, number), 1);
  }
  const ParamPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  const PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* made = nullptr;
  EXPECT_EQ(EVP_PKEY_fromdata_init(context.get()), 1);
  EXPECT_EQ(EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_KEYPAIR, params.get()), 1);
  return EvpPkeyPtr(made);
}

// The outcome of one SignEx as a caller sees it.
struct Outcome {
  bool signedOk = false;
  uint32_t code = 0;
  std::string text;
  std::string document;  // GetSigned

  bool operator==(const Outcome&) const = default;
};

Outcome SignEnveloped(KZ4XAdES& x, const std::string& thumbprint) {
  EXPECT_TRUE(x.SetSignatureFile(1, kDocument)) << ErrorText(x);
  if (!thumbprint.empty()) {
    EXPECT_TRUE(x.SetCertificateSHA1_2(thumbprint.c_str()));
  }
  Outcome outcome;
  outcome.signedOk = x.SignEx(1, "ds", "xades", 0, 0, 2);
  outcome.code = x.GetLastError();
  outcome.text = ErrorText(x);
  outcome.document = Signed(x);
  return outcome;
}

// The certificate of the signature (its base64 text without the line ends written as character
// references), "" when there is none.
std::string SignatureCertificate(const std::string& document) {
  const std::string open = "<ds:X509Certificate>";
  const size_t at = document.find(open);
  if (at == std::string::npos) {
    return {};
  }
  const size_t from = at + open.size();
  std::string text = document.substr(from, document.find('<', from) - from);
  for (size_t cr = text.find("&#xD;"); cr != std::string::npos; cr = text.find("&#xD;")) {
    text.erase(cr, 5);
  }
  return text;
}

// The engine's verdict on the signature in the document.
bool EngineVerifies(const std::string& document) {
  KZ4XAdES x;
  bool outcome = false;
  return x.SetSignatureFile(1, document.c_str()) && x.VerifySignature(0, &outcome) && outcome;
}

// --- the kept key on its own -------------------------------------------------------------------

class KeptKeyAlone : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto pki = kz4test::PkiDir();
    if (!pki) {
      GTEST_SKIP() << "test PKI not made (KZ4_TEST_ENV)";
    }
    m_signerDer = ReadBytes(*pki / "signer.der");
    m_otherDer = ReadBytes(*pki / "signer-onhold.der");
    m_signerKeyBytes = ReadBytes(*pki / "signer.p8.der");
    m_otherKeyBytes = ReadBytes(*pki / "signer-onhold.p8.der");
  }

  // KeyOf through the store's decoding, counting the decodings.
  EvpPkeyPtr KeyOf(const std::vector<uint8_t>& certificate, const std::vector<uint8_t>& bytes) {
    return m_kept.KeyOf(certificate, bytes, [this](std::span<const uint8_t> pkcs8) {
      ++m_decodings;
      return KeyStore::Decode(pkcs8);
    });
  }

  KeptSigningKey m_kept;
  int m_decodings = 0;
  std::vector<uint8_t> m_signerDer;
  std::vector<uint8_t> m_otherDer;
  std::vector<uint8_t> m_signerKeyBytes;
  std::vector<uint8_t> m_otherKeyBytes;
};

TEST_F(KeptKeyAlone, UsedAgainOnlyForTheSameCertificateAndKeyBytes) {
  const EvpPkeyPtr first = KeyOf(m_signerDer, m_signerKeyBytes);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(m_decodings, 1);

  const struct {
    const char* what;
    const std::vector<uint8_t>& certificate;
    const std::vector<uint8_t>& bytes;
    bool kept;  // the key handed out is the one decoded by the row before
  } rows[] = {
      {"same certificate, same bytes", m_signerDer, m_signerKeyBytes, true},
      {"same again", m_signerDer, m_signerKeyBytes, true},
      {"same certificate, other bytes", m_signerDer, m_otherKeyBytes, false},
      {"back to the signer's bytes", m_signerDer, m_signerKeyBytes, false},
      {"other certificate, same bytes", m_otherDer, m_signerKeyBytes, false},
      {"that pair again", m_otherDer, m_signerKeyBytes, true},
  };
  const EVP_PKEY* before = first.get();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const int decodingsBefore = m_decodings;
    const EvpPkeyPtr key = KeyOf(row.certificate, row.bytes);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key.get() == before, row.kept);
    EXPECT_EQ(m_decodings, decodingsBefore + (row.kept ? 0 : 1));
    const EvpPkeyPtr fresh = KeyStore::Decode(row.bytes);
    EXPECT_EQ(EVP_PKEY_eq(key.get(), fresh.get()), 1) << "the key of the bytes asked for";
    before = key.get();
  }
}

TEST_F(KeptKeyAlone, BytesWithoutAKeyKeepNothing) {
  const EvpPkeyPtr first = KeyOf(m_signerDer, m_signerKeyBytes);
  ASSERT_NE(first, nullptr);
  std::vector<uint8_t> broken = m_signerKeyBytes;
  broken.resize(broken.size() / 2);
  EXPECT_EQ(KeyOf(m_signerDer, broken), nullptr);
  EXPECT_EQ(KeyOf(m_signerDer, broken), nullptr);
  EXPECT_EQ(m_decodings, 3) << "nothing kept for bytes that gave no key";
  const EvpPkeyPtr again = KeyOf(m_signerDer, m_signerKeyBytes);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again.get(), first.get()) << "the earlier key was dropped";
  EXPECT_EQ(m_decodings, 4);
}

TEST_F(KeptKeyAlone, ADecodedKeyIsReplacedByTheKeptOneOnlyWhenItIsTheSame) {
  const EvpPkeyPtr first = m_kept.SameOrKept(m_signerDer, KeyStore::Decode(m_signerKeyBytes));
  ASSERT_NE(first, nullptr);
  const EvpPkeyPtr same = m_kept.SameOrKept(m_signerDer, KeyStore::Decode(m_signerKeyBytes));
  EXPECT_EQ(same.get(), first.get());
  const EvpPkeyPtr other = m_kept.SameOrKept(m_signerDer, KeyStore::Decode(m_otherKeyBytes));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other.get(), first.get());
  EXPECT_EQ(EVP_PKEY_eq(other.get(), KeyStore::Decode(m_otherKeyBytes).get()), 1);

  // The same public half with other private numbers is another key.
  const EvpPkeyPtr signer = m_kept.SameOrKept(m_signerDer, KeyStore::Decode(m_signerKeyBytes));
  EvpPkeyPtr wrong = WrongPrivateHalf(signer.get());
  ASSERT_NE(wrong, nullptr);
  const EVP_PKEY* wrongKey = wrong.get();
  EXPECT_EQ(m_kept.SameOrKept(m_signerDer, std::move(wrong)).get(), wrongKey);
  EXPECT_EQ(m_kept.SameOrKept(m_signerDer, nullptr), nullptr);
}

// --- one engine object signing again -----------------------------------------------------------

class KeptKeySigning : public SignerStoreTest {
 protected:
  // The signature verifies with the engine and with xmlsec1, made with that certificate.
  void ExpectVerifies(const Outcome& outcome, const std::string& certificateFile) {
    ASSERT_TRUE(outcome.signedOk) << outcome.text;
    EXPECT_TRUE(EngineVerifies(outcome.document));
    const auto file = m_dir.WriteFile("signed.xml", outcome.document);
    const kz4test::ProcessResult check =
        XmlsecVerify(m_pki, file, "ZOLM-Signature-Id-1");
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_EQ(Base64TextToBytes(SignatureCertificate(outcome.document)),
              ReadBytes(m_pki / certificateFile));
  }

  kz4test::TempDir m_dir;
};

TEST_F(KeptKeySigning, OneObjectSignsTwiceWithTheSameCertificate) {
  KZ4XAdES x;
  const Outcome first = SignEnveloped(x, m_thumbprint);
  ExpectVerifies(first, "signer.der");
  const Outcome second = SignEnveloped(x, m_thumbprint);
  ExpectVerifies(second, "signer.der");
}

TEST_F(KeptKeySigning, AKeyReplacedInTheStoreIsUsedNotTheKeptOne) {
  KZ4XAdES x;
  ExpectVerifies(SignEnveloped(x, m_thumbprint), "signer.der");

  const EvpPkeyPtr right = ReadPkiKey(m_pki, "signer");
  const EvpPkeyPtr wrong = WrongPrivateHalf(right.get());
  ASSERT_NE(wrong, nullptr);
  ASSERT_TRUE(KeyStore::Save(kSignerContainer, wrong.get()));
  const Outcome withWrongKey = SignEnveloped(x, m_thumbprint);
  EXPECT_FALSE(withWrongKey.signedOk) << "the check after signing refuses the new key's work";
  KZ4XAdES fresh;
  EXPECT_EQ(withWrongKey, SignEnveloped(fresh, m_thumbprint)) << "as a new object fails";

  // The right key back: the object signs with it again.
  ASSERT_TRUE(KeyStore::Save(kSignerContainer, right.get()));
  ExpectVerifies(SignEnveloped(x, m_thumbprint), "signer.der");
}

TEST_F(KeptKeySigning, AKeyRemovedFromTheStoreIsNoticed) {
  KZ4XAdES x;
  ExpectVerifies(SignEnveloped(x, m_thumbprint), "signer.der");
  ASSERT_TRUE(KeyStore::Remove(kSignerContainer));
  const Outcome withoutKey = SignEnveloped(x, m_thumbprint);
  EXPECT_FALSE(withoutKey.signedOk);
  EXPECT_EQ(withoutKey.text, "KZ4XMLSign::Sign - certificate not exist(1)");
  KZ4XAdES fresh;
  EXPECT_EQ(withoutKey, SignEnveloped(fresh, m_thumbprint));
}

// With every file counting as settled the object takes its kept key without reading the key
// file while the file is unchanged; a key saved over it or removed is still seen at the next
// signature.
TEST_F(KeptKeySigning, WithSettledFilesAChangedKeyFileIsStillNoticed) {
  const settingstest::SettledClock settled;
  KZ4XAdES x;
  ExpectVerifies(SignEnveloped(x, m_thumbprint), "signer.der");
  ExpectVerifies(SignEnveloped(x, m_thumbprint), "signer.der");

  const EvpPkeyPtr right = ReadPkiKey(m_pki, "signer");
  const EvpPkeyPtr wrong = WrongPrivateHalf(right.get());
  ASSERT_NE(wrong, nullptr);
  ASSERT_TRUE(KeyStore::Save(kSignerContainer, wrong.get()));
  EXPECT_FALSE(SignEnveloped(x, m_thumbprint).signedOk) << "the new key's work is refused";
  ASSERT_TRUE(KeyStore::Save(kSignerContainer, right.get()));
  ExpectVerifies(SignEnveloped(x, m_thumbprint), "signer.der");

  ASSERT_TRUE(KeyStore::Remove(kSignerContainer));
  const Outcome withoutKey = SignEnveloped(x, m_thumbprint);
  EXPECT_FALSE(withoutKey.signedOk);
  EXPECT_EQ(withoutKey.text, "KZ4XMLSign::Sign - certificate not exist(1)");
}

TEST_F(KeptKeySigning, AnotherCertificateSignsWithItsOwnKey) {
  m_store->Add(m_pki, "signer-onhold", "kz4-second-signer");
  const std::string second = Sha1Thumbprint(m_pki / "signer-onhold.der");
  KZ4XAdES x;
  ExpectVerifies(SignEnveloped(x, m_thumbprint), "signer.der");
  ExpectVerifies(SignEnveloped(x, second), "signer-onhold.der");
  ExpectVerifies(SignEnveloped(x, m_thumbprint), "signer.der");
}

TEST_F(KeptKeySigning, TheChoiceStillServesOneCall) {
  KZ4XAdES x;
  ExpectVerifies(SignEnveloped(x, m_thumbprint), "signer.der");
  const Outcome withoutChoice = SignEnveloped(x, "");
  EXPECT_FALSE(withoutChoice.signedOk);
  EXPECT_EQ(withoutChoice.code, KZ4ER_XADES_SIGN_FAILED);
  EXPECT_EQ(withoutChoice.text, "KZ4XMLSign::Sign - certificate not selected(0)");
  KZ4XAdES fresh;
  EXPECT_EQ(withoutChoice, SignEnveloped(fresh, "")) << "as an object that never chose";
}

TEST_F(KeptKeySigning, OneObjectSignsTwiceWithAPfx) {
  const std::string address = "file://" + (m_pki / "signer.pfx").string();
  KZ4XAdES x;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(x.SetCertStorePFX(5, address.c_str(), "test1234", ""), 0);
    ExpectVerifies(SignEnveloped(x, ""), "signer.der");
  }
  // The choice of the PFX served its call only.
  const Outcome withoutChoice = SignEnveloped(x, "");
  EXPECT_FALSE(withoutChoice.signedOk);
  EXPECT_EQ(withoutChoice.text, "KZ4XMLSign::Sign - certificate not selected(0)");
}

}  // namespace
