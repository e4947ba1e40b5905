// KZ4Capicom::selectCertificate over a "MY" store of our own: the thumbprint in its written
// forms, with and without the private key, the any-certificate flag, caller-supplied
// certificates, every failure code and text, and signatures made with the acquired key checked
// by the openssl command.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "CertContext.h"
#include "FolderStore.h"
#include "KZ4Capicom.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "KeyHandle.h"
#include "KeyStore.h"
#include "RunProcess.h"
#include "StoreLocations.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "Variant.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::CertProperty;
using kz4::certstore::FolderStore;
using kz4::certstore::KeyHandle;
using kz4::certstore::KeyStore;
using kz4::win::CAPICOM_CERTIFICATE_FIND_KEY_USAGE;
using kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH;
using kz4::win::Variant;

// A non-empty title changes the failure text: an unknown thumbprint answers "SIGN - certificate
// not selected" with this title and "SIGN - selectCertificate SHA1 error" with an empty or null
// one.
constexpr char kTitle[] = "ZOLM - v1.0";

std::string ReadText(const std::filesystem::path& path) { return kz4test::ReadFileBytes(path); }

std::vector<uint8_t> ReadDer(const std::filesystem::path& path) {
  const std::string bytes = ReadText(path);
  return {bytes.begin(), bytes.end()};
}

// Each char becomes one char16_t, with no decoding, so the result is right for ASCII only. That is
// enough for thumbprints, which are hexadecimal digits and separators.
std::u16string Wide(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// "AB:CD:..." as `openssl x509 -fingerprint` prints it.
std::string Fingerprint(const std::filesystem::path& der, const std::string& digest) {
  // openssl prints a label, an equals sign and then the pairs, so the part after the sign is the
  // thumbprint: 59 characters for SHA-1 (20 pairs and 19 colons), 47 for MD5.
  const auto result = kz4test::RunProcess({"openssl", "x509", "-inform", "DER", "-in", der.string(),
                                           "-noout", "-fingerprint", "-" + digest});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const size_t eq = result.out.find('=');
  EXPECT_NE(eq, std::string::npos) << result.out;
  // Without an equals sign, npos + 1 wraps to 0 and the whole output is returned. The check above
  // has then already failed the test, and substr does not throw.
  std::string text = result.out.substr(eq + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// Works on its own copy, so the caller's text keeps its colons: "AB:CD" gives "ABCD", and 59
// characters of a SHA-1 fingerprint give 40.
std::string WithoutColons(std::string text) {
  std::erase(text, ':');
  return text;
}

// A store root of the test's own: "MY" holds signer (with its key), then intermediate and root
// (without keys).
class CapicomStore {
 public:
  // The checks in here are EXPECTs because GoogleTest's fatal assertions return from the function,
  // which a constructor does not allow.
  explicit CapicomStore(const std::filesystem::path& pki) : m_pki(pki) {
    // The root must be set before the store is opened, so that "MY" is made under the temporary
    // folder. It stays in force until the destructor resets it, so a second CapicomStore alive at
    // the same time would redirect the first one's lookups.
    kz4::certstore::SetStoreRoot(m_dir.path() / "stores");
    auto store = FolderStore::Open("MY");
    EXPECT_NE(store, nullptr);
    for (const char* name : {"signer.der", "intermediate.der", "root.der"}) {
      const auto cert = CertContext::FromDer(ReadDer(pki / name));
      EXPECT_NE(cert, nullptr) << name;
      EXPECT_EQ(store->AddCertificate(cert, nullptr), kz4::certstore::StoreResult::Ok) << name;
    }
    // This is a new context decoded from the same DER, not the object added in the loop, so
    // SetProperty has to find the entry by the certificate itself.
    const auto signer = CertContext::FromDer(ReadDer(pki / "signer.der"));
    const std::string der = ReadText(pki / "signer.p8.der");
    // d2i_AutoPrivateKey moves the pointer it is given past the bytes it has read, so it gets a
    // separate pointer and der stays usable.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    kz4::openssl::EvpPkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_NE(key, nullptr);
    // Two steps give signer its key: the key is saved under a container name, then the store entry
    // is given that name as its KeyContainer property. Root and intermediate get neither, which is
    // why selection without the flag passes them over.
    EXPECT_TRUE(KeyStore::Save("kz4-signer", key.get()));
    EXPECT_EQ(store->SetProperty(*signer, CertProperty::KeyContainer, "kz4-signer"),
              kz4::certstore::StoreResult::Ok);
  }
  // The body runs before the members are destroyed, so the store root has already left the
  // temporary folder when m_dir goes.
  ~CapicomStore() { kz4::certstore::SetStoreRoot(std::nullopt); }

  const kz4test::TempDir& Dir() const { return m_dir; }
  // Reads the source file in the PKI folder, not the store, so a comparison with it shows that the
  // store handed back the same bytes.
  std::vector<uint8_t> Der(const char* name) const { return ReadDer(m_pki / name); }
  std::string Sha1(const char* name) const { return Fingerprint(m_pki / name, "sha1"); }

 private:
  std::filesystem::path m_pki;
  kz4test::TempDir m_dir;
};

struct Outcome {
  long result;
  uint32_t code;
  std::string text;
};

// Runs one selection by SHA-1 hash on a new object, so no outcome carries over between calls. The
// certificate pointer works both ways: null inside means search by value, while a certificate
// already there is taken as given and the value is not looked up. A null key pointer leaves out
// the key step.
Outcome Select(const Variant& value, const char* title, CertContextPtr* cert, KeyHandle* key,
               int anyCertificate, int keyMode = 0) {
  KZ4Capicom capicom;
  capicom.m_keyMode = keyMode;
  const long result = capicom.selectCertificate(CAPICOM_CERTIFICATE_FIND_SHA1_HASH, value, title,
                                                "", cert, key, anyCertificate);
  // The outcome is copied out because capicom ends with this function. The certificate and key
  // outlive it in the caller's pointers.
  return {result, capicom.m_errorCode, capicom.m_errorText};
}

// Compares the public half of the key with the certificate's. EVP_PKEY_eq answers 0 for different
// keys and a negative number when they cannot be compared, so only 1 counts as a match.
// X509_get0_pubkey lends its key, so nothing is freed here. A null key or certificate gives false.
bool KeyBelongsTo(const KeyHandle& key, const CertContextPtr& cert) {
  return key && cert && EVP_PKEY_eq(key.get(), X509_get0_pubkey(cert->Certificate())) == 1;
}

TEST(KZ4CapicomTest, NewObjectAndCopies) {
  KZ4Capicom capicom;
  EXPECT_TRUE(capicom.isInitialized());
  EXPECT_TRUE(capicom.m_initialized);
  EXPECT_EQ(capicom.m_errorText, "");
  EXPECT_EQ(capicom.m_errorCode, KZ4ER_OK);
  EXPECT_EQ(capicom.m_keyMode, 0);
  // The members sit in the published order; the reserved word on the first 32-bit boundary.
  const auto* base = reinterpret_cast<const char*>(&capicom);
  // Only this member has a fixed offset. Those after it are checked by order alone, since the size
  // of the text member may differ between standard libraries.
  EXPECT_EQ(reinterpret_cast<const char*>(&capicom.m_reserved) - base, 4);
  EXPECT_LT(reinterpret_cast<const char*>(&capicom.m_reserved),
            reinterpret_cast<const char*>(&capicom.m_errorText));
  EXPECT_LT(reinterpret_cast<const char*>(&capicom.m_errorText),
            reinterpret_cast<const char*>(&capicom.m_errorCode));
  EXPECT_LT(reinterpret_cast<const char*>(&capicom.m_errorCode),
            reinterpret_cast<const char*>(&capicom.m_keyMode));

  // These values differ from those of a new object, so a member left out of the copy or the
  // assignment would show.
  capicom.m_reserved = 0x12345678;
  capicom.m_errorText = "SIGN - select private key error";
  capicom.m_errorCode = KZ4ER_PRIVATE_KEY;
  capicom.m_keyMode = 3;
  const KZ4Capicom copy(capicom);
  KZ4Capicom assigned;
  assigned = capicom;
  // The cast gives both elements the type const KZ4Capicom*. Without it the list would mix two
  // pointer types and its element type could not be deduced.
  for (const KZ4Capicom* c : {&copy, static_cast<const KZ4Capicom*>(&assigned)}) {
    EXPECT_TRUE(c->m_initialized);
    EXPECT_EQ(c->m_reserved, 0x12345678u);
    EXPECT_EQ(c->m_errorText, "SIGN - select private key error");
    EXPECT_EQ(c->m_errorCode, KZ4ER_PRIVATE_KEY);
    EXPECT_EQ(c->m_keyMode, 3);
  }
}

// Every written form of signer's thumbprint selects signer, with its key.
TEST(KZ4CapicomTest, ThumbprintForms) {
  KZ4_REQUIRE_PKI(pki);
  const CapicomStore store(pki);
  const std::string colons = store.Sha1("signer.der");
  const std::string compact = WithoutColons(colons);
  ASSERT_EQ(compact.size(), 40u);
  std::string lower;
  std::string blanks;
  std::string mixed;
  std::string lowerColons;
  // tolower leaves colons and digits as they are, so only the letters A to F change and the
  // separators stay in place.
  for (const char c : colons) {
    lowerColons += static_cast<char>(std::tolower(c));
  }
  for (size_t i = 0; i < compact.size(); ++i) {
    lower += static_cast<char>(std::tolower(compact[i]));
    // Even positions become lower case and odd ones stay as they are, so "ABCD" gives "aBcD".
    mixed += (i % 2 == 0) ? static_cast<char>(std::tolower(compact[i])) : compact[i];
    blanks += compact[i];
    // A blank follows each whole pair except the last: "ABCD" gives "AB CD". With 40 digits, i =
    // 39 fails the second test, so there are 19 blanks and none at the end.
    if (i % 2 == 1 && i + 1 < compact.size()) {
      blanks += ' ';
    }
  }
  const struct {
    const char* what;
    std::string thumbprint;
  } cases[] = {
      {"compact upper case", compact},
      {"lower case", lower},
      {"colons as openssl prints them", colons},
      {"blanks between pairs", blanks},
      {"mixed case", mixed},
      {"blanks around and a tab", "  " + lower + "\t "},
      {"odd trailing digit is dropped", compact + "7"},
      {"colons in lower case", lowerColons},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both pointers start empty in each round. A certificate left from the round before would
    // count as supplied by the caller, and the thumbprint under test would not be searched for.
    CertContextPtr cert;
    KeyHandle key;
    const Outcome o = Select(Variant::FromText(Wide(c.thumbprint)), "", &cert, &key, 0);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.code, KZ4ER_OK);
    EXPECT_EQ(o.text, "");
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(cert->Der(), store.Der("signer.der"));
    EXPECT_TRUE(KeyBelongsTo(key, cert));
  }
}

// Selection alone (no key pointer) and the any-certificate flag.
TEST(KZ4CapicomTest, SelectionWithoutKeyAndAnyCertificateFlag) {
  KZ4_REQUIRE_PKI(pki);
  const CapicomStore store(pki);
  // The flag counts as set for any of the non-zero values tried here, 1 and 7. No key is asked for
  // in these cases, so the failures with flag 0 come from the selection and not from the key step.
  const struct {
    const char* name;
    int anyCertificate;
    long result;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"signer.der", 0, 1, KZ4ER_OK, ""},
      {"signer.der", 1, 1, KZ4ER_OK, ""},
      // Certificates without a private key are found only with the flag set.
      {"root.der", 0, 0, KZ4ER_CERTIFICATE_SELECTION, "SIGN - selectCertificate SHA1 error"},
      {"root.der", 1, 1, KZ4ER_OK, ""},
      {"intermediate.der", 0, 0, KZ4ER_CERTIFICATE_SELECTION,
       "SIGN - selectCertificate SHA1 error"},
      {"intermediate.der", 7, 1, KZ4ER_OK, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " flag " + std::to_string(c.anyCertificate));
    CertContextPtr cert;
    const Outcome o =
        Select(Variant::FromText(Wide(store.Sha1(c.name))), "", &cert, nullptr, c.anyCertificate);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.text, c.text);
    if (c.result == 1) {
      ASSERT_NE(cert, nullptr);
      EXPECT_EQ(cert->Der(), store.Der(c.name));
    } else {
      EXPECT_EQ(cert, nullptr);
    }
  }
}

// A 16-byte thumbprint is compared with the MD5 hash.
TEST(KZ4CapicomTest, Md5Thumbprint) {
  KZ4_REQUIRE_PKI(pki);
  const CapicomStore store(pki);
  CertContextPtr cert;
  // Select still passes the SHA-1 find type, so it is the length of the thumbprint, 32 digits for
  // 16 bytes, that leads to the MD5 comparison.
  const Outcome o = Select(Variant::FromText(Wide(Fingerprint(pki / "signer.der", "md5"))), "",
                           &cert, nullptr, 0);
  EXPECT_EQ(o.result, 1);
  EXPECT_EQ(o.code, KZ4ER_OK);
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(cert->Der(), store.Der("signer.der"));
}

TEST(KZ4CapicomTest, SelectionFailures) {
  KZ4_REQUIRE_PKI(pki);
  const CapicomStore store(pki);
  // The colons go first so that cutting at 38 characters leaves exactly 19 bytes. With colons, 38
  // characters would hold only 13 pairs.
  const std::string signer = WithoutColons(store.Sha1("signer.der"));
  // A lone digit makes no byte, and 38 or 42 digits make 19 or 21 bytes, which is neither an MD5
  // nor a SHA-1 length. A prefix of the right thumbprint, or the right one with bytes added, must
  // not match.
  const struct {
    const char* what;
    Variant value;
    const char* title;
    const char* text;
  } cases[] = {
      {"unknown thumbprint", Variant::FromText(u"00112233445566778899AABBCCDDEEFF00112233"), "",
       "SIGN - selectCertificate SHA1 error"},
      {"unknown thumbprint, titled", Variant::FromText(u"00112233445566778899AABBCCDDEEFF00112233"),
       kTitle, "SIGN - certificate not selected"},
      {"no hexadecimal digits", Variant::FromText(u"xyz :: -"), "",
       "SIGN - selectCertificate SHA1 error"},
      {"one digit only", Variant::FromText(u"A"), nullptr, "SIGN - selectCertificate SHA1 error"},
      {"19 bytes of the thumbprint", Variant::FromText(Wide(signer.substr(0, 38))), "",
       "SIGN - selectCertificate SHA1 error"},
      {"21 bytes", Variant::FromText(Wide(signer + "00")), "",
       "SIGN - selectCertificate SHA1 error"},
      // No thumbprint means the chooser window, which cannot open in a process without a GUI.
      {"empty variant, titled", Variant(), kTitle, "SIGN - certificate not selected"},
      {"integer 0, titled", Variant::FromInteger(0), kTitle, "SIGN - certificate not selected"},
      {"empty text, untitled", Variant::FromText(u""), "", "SIGN - selectCertificate SHA1 error"},
      {"integer, null title", Variant::FromInteger(0), nullptr,
       "SIGN - selectCertificate SHA1 error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CertContextPtr cert;
    KeyHandle key;
    // The flag is set so that a missing private key cannot be the reason for a failure; only the
    // value and the title decide.
    const Outcome o = Select(c.value, c.title, &cert, &key, 1);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.code, KZ4ER_CERTIFICATE_SELECTION);
    EXPECT_EQ(o.text, c.text);
    EXPECT_EQ(cert, nullptr);
    EXPECT_EQ(key, nullptr);
  }
  // No certificate pointer at all.
  const Outcome o = Select(Variant::FromText(Wide(signer)), "", nullptr, nullptr, 0);
  // The thumbprint is that of signer, which is in the store with its key, so the missing
  // certificate pointer alone causes this failure.
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.code, KZ4ER_CERTIFICATE_SELECTION);
  EXPECT_EQ(o.text, "SIGN - selectCertificate SHA1 error");
}

TEST(KZ4CapicomTest, StoreThatCannotBeOpened) {
  KZ4_REQUIRE_PKI(pki);
  // No CapicomStore is used here, because its constructor would set a working root of its own.
  const kz4test::TempDir dir;
  // The store root is a file, so no store folder can be made under it.
  kz4::certstore::SetStoreRoot(dir.WriteFile("not-a-folder", "x"));
  CertContextPtr cert;
  const Outcome o = Select(Variant::FromText(Wide(Fingerprint(pki / "signer.der", "sha1"))), "",
                           &cert, nullptr, 1);
  // Reset before the checks and before dir is destroyed, since there is no CapicomStore here to do
  // it and later tests must not inherit this root.
  kz4::certstore::SetStoreRoot(std::nullopt);
  EXPECT_EQ(o.result, 0);
  EXPECT_EQ(o.code, KZ4ER_CERTIFICATE_SELECTION);
  EXPECT_EQ(o.text, "SIGN - selectCertificate SHA1 error");
  EXPECT_EQ(cert, nullptr);
}

// The key step: failures keep the selected certificate, which the caller owns.
TEST(KZ4CapicomTest, KeyAcquisition) {
  KZ4_REQUIRE_PKI(pki);
  const CapicomStore store(pki);
  // Contexts decoded from DER carry no key-container name of their own, so the key of a given
  // signer has to be found through the store entry of the same certificate.
  const auto signer = CertContext::FromDer(store.Der("signer.der"));
  const auto root = CertContext::FromDer(store.Der("root.der"));
  const auto outside = CertContext::FromDer(
      store.Der("tsa.der").empty() ? store.Der("signer.der") : ReadDer(pki / "tsa.der"));
  // SelectionFailures shows that this thumbprint matches nothing, so success with it proves that a
  // given certificate makes the search unnecessary.
  const Variant bogus = Variant::FromText(u"00112233445566778899AABBCCDDEEFF00112233");
  const struct {
    const char* what;
    Variant value;
    CertContextPtr given;
    bool withKey;
    long result;
    uint32_t code;
    const char* text;
    const char* selected;  // DER file the certificate pointer holds afterwards
  } cases[] = {
      {"root found with the flag, has no key", Variant::FromText(Wide(store.Sha1("root.der"))),
       nullptr, true, 0, KZ4ER_PRIVATE_KEY, "SIGN - select private key error", "root.der"},
      {"given signer: no selection, key acquired", bogus, signer, true, 1, KZ4ER_OK, "",
       "signer.der"},
      {"given signer without key pointer", bogus, signer, false, 1, KZ4ER_OK, "", "signer.der"},
      {"given certificate outside the store, no key pointer", Variant(), outside, false, 1,
       KZ4ER_OK, "", "tsa.der"},
      {"given certificate outside the store", Variant(), outside, true, 0, KZ4ER_PRIVATE_KEY,
       "SIGN - select private key error", "tsa.der"},
      {"given root", Variant(), root, true, 0, KZ4ER_PRIVATE_KEY, "SIGN - select private key error",
       "root.der"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A null given leaves cert empty and leads to a search; otherwise the call starts with the
    // caller's certificate. The copy keeps the table's own pointer unchanged.
    CertContextPtr cert = c.given;
    KeyHandle key;
    // The flag lets root pass the selection although it has no key, so that case gets as far as
    // the key step and fails there.
    const Outcome o = Select(c.value, "", &cert, c.withKey ? &key : nullptr, 1);
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.text, c.text);
    // Holds for the failing cases too: unlike a failed selection, a failed key step leaves the
    // certificate in the caller's pointer.
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(cert->Der(), ReadDer(pki / c.selected));
    // A key is expected only when one was asked for and the call succeeded, so a failed key step
    // must leave the pointer null.
    EXPECT_EQ(key != nullptr, c.result == 1 && c.withKey);
    if (key) {
      EXPECT_TRUE(KeyBelongsTo(key, cert));
    }
  }
}

// The key-container property names a key file that is gone, or one of another key.
TEST(KZ4CapicomTest, MissingOrForeignKeyFile) {
  KZ4_REQUIRE_PKI(pki);
  const CapicomStore store(pki);
  const auto thumbprint = Variant::FromText(Wide(store.Sha1("signer.der")));
  const std::string tsaKey = ReadText(pki / "tsa.p8.der");
  const auto* p = reinterpret_cast<const unsigned char*>(tsaKey.data());
  kz4::openssl::EvpPkeyPtr foreign(
      d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(tsaKey.size())));
  ASSERT_NE(foreign, nullptr);
  // Saved under the container name that signer's store entry already carries, so that entry now
  // leads to the key of another certificate.
  ASSERT_TRUE(KeyStore::Save("kz4-signer", foreign.get()));
  // Round 0 finds the foreign key. Its last line removes the key file, so round 1 finds none, and
  // both must end in the same code and text.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "key of another certificate" : "key file removed");
    CertContextPtr cert;
    KeyHandle key;
    // With flag 0 signer is still selected and only the key step fails. The selection is therefore
    // satisfied without a usable key, and the match between key and certificate is checked
    // afterwards.
    const Outcome o = Select(thumbprint, "", &cert, &key, 0);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.code, KZ4ER_PRIVATE_KEY);
    EXPECT_EQ(o.text, "SIGN - select private key error");
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(cert->Der(), store.Der("signer.der"));
    EXPECT_EQ(key, nullptr);
    // Remove runs in both rounds, but its answer counts only in round 0, where the file must
    // exist. In round 1 the file is already gone.
    ASSERT_TRUE(KeyStore::Remove("kz4-signer") || round == 1);
  }
}

// A failure then a success on the same object: the outcome is reset at the start of each call.
TEST(KZ4CapicomTest, OutcomeResetsOnEachCall) {
  KZ4_REQUIRE_PKI(pki);
  const CapicomStore store(pki);
  KZ4Capicom capicom;
  // A marker value: it must survive both calls, which reset the code and the text but not this
  // member.
  capicom.m_reserved = 0xCAFE;
  CertContextPtr cert;
  // An empty variant holds no thumbprint, so this call fails and, being titled, leaves the "not
  // selected" text. cert stays null, which makes the next call search by thumbprint.
  EXPECT_EQ(capicom.selectCertificate(CAPICOM_CERTIFICATE_FIND_KEY_USAGE, Variant(), kTitle,
                                      "prompt", &cert, nullptr, 0),
            0);
  EXPECT_EQ(capicom.m_errorCode, KZ4ER_CERTIFICATE_SELECTION);
  EXPECT_EQ(capicom.m_errorText, "SIGN - certificate not selected");
  KeyHandle key;
  EXPECT_EQ(capicom.selectCertificate(CAPICOM_CERTIFICATE_FIND_SHA1_HASH,
                                      Variant::FromText(Wide(store.Sha1("signer.der"))), "", "",
                                      &cert, &key, 0),
            1);
  EXPECT_EQ(capicom.m_errorCode, KZ4ER_OK);
  EXPECT_EQ(capicom.m_errorText, "");
  EXPECT_EQ(capicom.m_reserved, 0xCAFEu);
  EXPECT_TRUE(KeyBelongsTo(key, cert));
}

// Signatures made with the acquired key (RSA PKCS#1 v1.5 through EVP) verify with openssl, for
// each hash and the key modes the signature engine stores.
TEST(KZ4CapicomTest, SignatureWithAcquiredKeyVerifies) {
  KZ4_REQUIRE_PKI(pki);
  const CapicomStore store(pki);
  // The public key comes from the certificate, not from the private key file, so a signature that
  // verifies also proves that the acquired key belongs to signer.
  const auto pub = kz4test::RunProcess({"openssl", "x509", "-inform", "DER", "-in",
                                        (pki / "signer.der").string(), "-noout", "-pubkey"});
  ASSERT_EQ(pub.exitCode, 0) << pub.err;
  const auto pubFile = store.Dir().WriteFile("signer.pub.pem", pub.out);
  // Holds multi-byte UTF-8 and a CR LF pair, so a change of encoding or line ends between signing
  // and the file would make the verification fail.
  const std::string data = "Zażółć gęślą jaźń\r\n<ds:SignedInfo/>";
  const auto dataFile = store.Dir().WriteFile("data.bin", data);
  const struct {
    const char* digest;
    const EVP_MD* (*md)();
    int keyMode;
  } cases[] = {
      {"sha1", EVP_sha1, 0},
      {"sha256", EVP_sha256, 1},
      {"sha512", EVP_sha512, 3},
      {"sha256", EVP_sha256, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.digest) + " key mode " + std::to_string(c.keyMode));
    CertContextPtr cert;
    KeyHandle key;
    const Outcome o =
        Select(Variant::FromText(Wide(store.Sha1("signer.der"))), "", &cert, &key, 0, c.keyMode);
    ASSERT_EQ(o.result, 1) << o.text;
    ASSERT_NE(key, nullptr);

    kz4::openssl::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, c.md(), nullptr, key.get()), 1);
    size_t size = 0;
    // With a null buffer the call only reports the largest signature size and signs nothing, so
    // the same context can be used again. The second call signs and sets size to the real length,
    // to which the text is then cut.
    ASSERT_EQ(EVP_DigestSign(ctx.get(), nullptr, &size,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()),
              1);
    std::string signature(size, '\0');
    ASSERT_EQ(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()),
              1);
    signature.resize(size);
    // A PKCS#1 signature is as long as the key's modulus: 2048 / 8 = 256 bytes.
    EXPECT_EQ(signature.size(), 256u);  // RSA 2048
    // The two sha256 cases share the name sig-sha256. The first has been verified by the time the
    // second is written.
    const auto sigFile = store.Dir().WriteFile(std::string("sig-") + c.digest, signature);

    const auto verified =
        kz4test::RunProcess({"openssl", "dgst", std::string("-") + c.digest, "-verify",
                             pubFile.string(), "-signature", sigFile.string(), dataFile.string()});
    EXPECT_EQ(verified.exitCode, 0) << verified.err;
    EXPECT_EQ(verified.out, "Verified OK\n");
    // The same signature does not fit other data.
    const auto otherFile = store.Dir().WriteFile("other.bin", data + "x");
    const auto refused =
        kz4test::RunProcess({"openssl", "dgst", std::string("-") + c.digest, "-verify",
                             pubFile.string(), "-signature", sigFile.string(), otherFile.string()});
    // The output is checked along with the exit code, so that an openssl run that failed for
    // another reason, such as an unreadable file, does not pass for a refusal.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "Verification failure\n");
  }
}

}  // namespace

namespace {

// The plug-in stand-in lies beside the libraries (the build puts them all in one folder).
std::filesystem::path PluginPath() {
  // On Linux /proc/self/exe links to the running program, so the folder does not depend on the
  // current directory.
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / kKZ4SelectionPluginFile;
}

// One test walks through the plug-in's presence and absence, so nothing else races the rename.
TEST(KZ4CapicomPluginTest, SelectionThroughThePlugin) {
  KZ4_REQUIRE_PKI(pki);
  const CapicomStore store(pki);
  const std::filesystem::path plugin = PluginPath();
  ASSERT_TRUE(std::filesystem::exists(plugin)) << plugin;

  ::setenv("KZ4_TEST_SELECTED_CERT", (pki / "signer.der").c_str(), 1);
  // The code and text are set to a failure beforehand so that a reset would show.
  // selectCertificate clears both on each call; selectCertificate2 must leave them alone.
  KZ4Capicom capicom;
  capicom.m_errorCode = KZ4ER_CERTIFICATE_SELECTION;
  capicom.m_errorText = "kept";
  CertContextPtr certificate;
  KeyHandle key;
  EXPECT_EQ(capicom.selectCertificate2(CAPICOM_CERTIFICATE_FIND_KEY_USAGE, Variant(), kTitle, "",
                                       &certificate, &key),
            1);
  ASSERT_NE(certificate, nullptr);
  EXPECT_EQ(certificate->Der(), ReadDer(pki / "signer.der"));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(EVP_PKEY_eq(key.get(), X509_get0_pubkey(certificate->Certificate())), 1);
  // The member reports through its result only.
  EXPECT_EQ(capicom.m_errorCode, KZ4ER_CERTIFICATE_SELECTION);
  EXPECT_EQ(capicom.m_errorText, "kept");

  // A certificate without a key: chosen, but the key step fails.
  ::setenv("KZ4_TEST_SELECTED_CERT", (pki / "root.der").c_str(), 1);
  // Cleared so that the results of the previous call cannot be taken for those of the next one.
  certificate.reset();
  key.reset();
  EXPECT_EQ(capicom.selectCertificate2(CAPICOM_CERTIFICATE_FIND_KEY_USAGE, Variant(), kTitle, "",
                                       &certificate, &key),
            0);
  certificate.reset();
  // The same certificate without a key pointer succeeds, which shows that the 0 above came from
  // the key step and not from the choice.
  EXPECT_EQ(capicom.selectCertificate2(CAPICOM_CERTIFICATE_FIND_KEY_USAGE, Variant(), kTitle, "",
                                       &certificate, nullptr),
            1);
  EXPECT_EQ(certificate->Der(), ReadDer(pki / "root.der"));

  // The plug-in declines.
  ::unsetenv("KZ4_TEST_SELECTED_CERT");
  certificate.reset();
  EXPECT_EQ(capicom.selectCertificate2(CAPICOM_CERTIFICATE_FIND_KEY_USAGE, Variant(), kTitle, "",
                                       &certificate, nullptr),
            0);
  EXPECT_EQ(certificate, nullptr);

  // Without the plug-in beside the library nothing is loaded from anywhere else.
  ::setenv("KZ4_TEST_SELECTED_CERT", (pki / "signer.der").c_str(), 1);
  // The variable names a usable certificate again, so only the absence of the plug-in can explain
  // the failure. The new name is in the same folder, which keeps the rename within one file
  // system.
  const std::filesystem::path away = plugin.string() + ".away";
  std::filesystem::rename(plugin, away);
  EXPECT_EQ(capicom.selectCertificate2(CAPICOM_CERTIFICATE_FIND_KEY_USAGE, Variant(), kTitle, "",
                                       &certificate, nullptr),
            0);
  // The check above is an EXPECT, so a failure there does not leave the test before the plug-in
  // has its name back for later runs.
  std::filesystem::rename(away, plugin);
  ::unsetenv("KZ4_TEST_SELECTED_CERT");
}

// The certificate object's interactive choice has no window yet: nothing is chosen.
TEST(KZ4CapicomPluginTest, CertificateObjectSelectionWithoutWindow) {
  KZ4Certificate certificate;
  // The result alone tells that nothing was chosen, as the error record still reads KZ4ER_OK
  // afterwards.
  EXPECT_EQ(certificate.SelectCertificate(), -2);
  EXPECT_EQ(certificate.GetLastError(), KZ4ER_OK);
}

}  // namespace
