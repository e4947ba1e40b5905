// Genuine signatures placed beside a decoy Signature element, under a countersignature whose
// namespace is declared on itself, or beside a second genuine signature: every member that reads,
// writes or judges time stamps and validation data works on the signature VerifySignature
// selects, reads only that signature's own unsigned properties, and leaves the decoy's bytes as
// they were.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ArchiveStampFixture.h"
#include "common/Base64Text.h"
#include "EngineTestText.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "TimeStampTestSupport.h"
#include "TrustedTestPki.h"

namespace {

using archivetest::Block;
using archivetest::kUnsignedEnd;
using archivetest::WithoutDeclaration;
using engtest::ErrorText;
using engtest::ReplaceFirst;
using engtest::Signed;
using tstest::Bytes;

constexpr char kDsigDeclaration[] = " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"";

// The decoy's Signature element as the text holds it.
std::string DecoyOf(const std::string& text) {
  const size_t id = text.find("Id=\"ZOLM-Signature-Id-2\"");
  EXPECT_NE(id, std::string::npos);
  const size_t start = text.rfind("<ds:Signature", id);
  const size_t end = text.find("</ds:Signature>", id);
  return text.substr(start, end + std::string("</ds:Signature>").size() - start);
}

std::string Wrapped(const std::string& inside) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZOLMSignedFile>" +
         inside + "</ZOLMSignedFile>";
}

std::string Base64Of(const std::filesystem::path& file) {
  const std::string bytes = kz4test::ReadFileBytes(file);
  return BytesToBase64Text(Bytes(bytes.begin(), bytes.end()));
}

std::string CertificateValues(const std::filesystem::path& der) {
  return "<xades:CertificateValues><xades:EncapsulatedX509Certificate>" + Base64Of(der) +
         "</xades:EncapsulatedX509Certificate></xades:CertificateValues>";
}

// The loaded object of a text; the test fails when it does not load.
struct Loaded {
  explicit Loaded(const std::string& text) {
    EXPECT_TRUE(x.SetSignatureFile(1, text.c_str())) << ErrorText(x);
  }
  KZ4XAdES x;
};

class SignatureSelectionAttack : public archivetest::ArchiveStampFixture {
 protected:
  void SetUp() override {
    ArchiveStampFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    // The genuine signature, without and with its own time stamp.
    m_plain = WithoutDeclaration(Unstamped("<faktura nr=\"1\"><kwota>10 PLN</kwota></faktura>"));
    m_stamped = WithoutDeclaration(StampedOnce(m_plain, "selection-genuine"));
    // The decoy: the second signature of another file, stamped there, so that its Ids differ
    // from the genuine signature's (a repeated Id makes the verifier refuse every signature) and
    // its real token covers its value as it stands. It keeps its value and token and gets a
    // certificate value of its own, but loses the SignedInfo the value was made over, so that no
    // verifier takes it for a signature.
    const std::string pair = WithoutDeclaration(StampedOnce(
        StampedOnce(TwoSignatures(Unstamped("<faktura nr=\"2\"/>"), "<faktura nr=\"3\"/>"),
                    "selection-other-1", 0),
        "selection-other-2", 1));
    const size_t second = pair.find("<ds:Signature", pair.find("</ds:Signature>"));
    ASSERT_NE(second, std::string::npos);
    const std::string other = Block(pair, "ds:Signature", second);
    m_decoy = ReplaceFirst(ReplaceFirst(other, Block(other, "ds:SignedInfo"), ""), kUnsignedEnd,
                           CertificateValues(m_pki / "tsa.der") + kUnsignedEnd);
    ASSERT_NE(m_decoy.find(kDsigDeclaration), std::string::npos);
    ASSERT_EQ(m_decoy.find("Id-1\""), std::string::npos);
  }

  std::string StampedOnce(const std::string& text, const std::string& tag, int32_t index = 0) {
    const kz4test::TestPkiTrustedWhile trusted(m_pki);  // a stamp is written only so
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, text.c_str()));
    EXPECT_TRUE(x.XadesTSign(index, "", Url(tag).c_str(), nullptr, nullptr)) << ErrorText(x);
    return Signed(x);
  }

  // A file of two signatures: earlier, and a new one over the object added to it.
  std::string TwoSignatures(const std::string& earlier, const char* object) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, earlier.c_str()));
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SetXMLToSign(1, "", object));
    EXPECT_TRUE(x.SignEx(0, "", "", 1 | 4, 0, 2)) << ErrorText(x);
    return Signed(x);
  }

  // Whether VerifySignature judges signature index of the text valid.
  static bool SignatureValid(const std::string& text, int32_t index) {
    Loaded loaded(text);
    bool outcome = false;
    return loaded.x.VerifySignature(index, &outcome) && outcome;
  }

  // The time of the first signature time stamp the loaded text's selected signature holds.
  static std::string StampTime(const std::string& text) {
    Loaded loaded(text);
    const int32_t length = loaded.x.GetDateTimeStamp(nullptr, 0, 1, -1);
    if (length <= 0) {
      return {};
    }
    std::string time(static_cast<size_t>(length) + 1, '\0');
    loaded.x.GetDateTimeStamp(time.data(), length, 0, -1);
    time.resize(static_cast<size_t>(length));
    return time;
  }

  std::string m_plain;
  std::string m_stamped;
  std::string m_decoy;
};

// The readers and the checks answer for the genuine signature, whatever stands beside it.
TEST_F(SignatureSelectionAttack, ReadersAndChecksAnswerForTheVerifiedSignature) {
  const std::string brokenToken = tstest::WithTokenText(m_stamped, Base64Of(m_pki / "tsa.der"));
  // The genuine signature's namespace declared on the root only, and a countersignature of it
  // (stamped, its own namespace declared on itself) inside its unsigned properties.
  const std::string countersigned = [&] {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, Wrapped(m_plain).c_str()));
    EXPECT_EQ(x.SignCountersigned("", 0, m_thumbprint.c_str(), 0), 0) << ErrorText(x);
    const std::string text = Signed(x);
    const size_t counter = text.find("<ds:Signature", text.find("CounterSignature"));
    EXPECT_NE(counter, std::string::npos);
    const size_t idAt = text.find("Id=\"", counter) + 4;
    const std::string id = text.substr(idAt, text.find('"', idAt) - idAt);
    const kz4test::TestPkiTrustedWhile trusted(m_pki);  // a stamp is written only so
    KZ4XAdES stamp;
    EXPECT_TRUE(stamp.SetSignatureFile(1, text.c_str()));
    EXPECT_TRUE(stamp.XadesTSign(0, id.c_str(), Url("selection-counter").c_str(), nullptr,
                                 nullptr))
        << ErrorText(stamp);
    std::string stamped = WithoutDeclaration(Signed(stamp));
    // The outer signature's declaration moves to the root; the countersignature keeps its own.
    const size_t outer = stamped.find("<ds:Signature");
    const size_t declaration = stamped.find(kDsigDeclaration, outer);
    EXPECT_LT(declaration, stamped.find('>', outer));
    stamped.erase(declaration, std::string(kDsigDeclaration).size());
    const size_t inner = stamped.find("<ds:Signature", stamped.find("CounterSignature"));
    if (stamped.substr(inner, stamped.find('>', inner) - inner).find(kDsigDeclaration) ==
        std::string::npos) {
      stamped.insert(inner + std::string("<ds:Signature").size(), kDsigDeclaration);
    }
    return stamped.rfind("<ZOLMSignedFile>", 0) == 0
               ? ReplaceFirst(stamped, "<ZOLMSignedFile>",
                              std::string("<ZOLMSignedFile") + kDsigDeclaration + ">")
               : stamped;
  }();
  ASSERT_TRUE(SignatureValid(countersigned, 0));

  struct Case {
    const char* name;
    std::string document;
    int32_t genuineIndex;   // where VerifySignature finds the genuine signature
    int32_t verified;       // VerifyXadesT(-1)
    bool certificateRead;   // ReadXadesTCertificate hands out the authority's certificate
    int32_t form;           // GetXadesType
    int32_t readData = 1;   // ReadDataXadesXL: 0 when the signature's own token is unreadable
  };
  const Case cases[] = {
      {"decoy before an unstamped signature", Wrapped(m_decoy + m_plain), 0, -2, false, 1},
      {"decoy after an unstamped signature", Wrapped(m_plain + m_decoy), 0, -2, false, 1},
      {"decoy before a stamped signature", Wrapped(m_decoy + m_stamped), 0, 0, true, 2},
      {"decoy before a signature whose token is broken", Wrapped(m_decoy + brokenToken), 0, -3,
       false, 2, 0},
      {"stamped countersignature declaring its namespace, unstamped parent", countersigned, 0, -2,
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SignatureValid(c.document, c.genuineIndex));
    Loaded loaded(c.document);
    KZ4XAdES& x = loaded.x;
    EXPECT_EQ(x.VerifyXadesT(-1), c.verified);
    const int32_t length = x.ReadXadesTCertificate(nullptr, 0, 1, -1, false);
    if (c.certificateRead) {
      ASSERT_GT(length, 0) << ErrorText(x);
      Bytes certificate(static_cast<size_t>(length));
      ASSERT_EQ(x.ReadXadesTCertificate(certificate.data(), length, 0, -1, false), length);
      EXPECT_EQ(certificate, Bytes(signtest::ReadBytes(m_pki / "tsa.der")));
      ASSERT_FALSE(StampTime(m_stamped).empty());
      EXPECT_EQ(StampTime(c.document), StampTime(m_stamped));
      // The authority's certificate is judged (the test store holds no chain for it), not
      // reported missing.
      bool valid = false;
      EXPECT_EQ(x.VerifyXadesTCertificate(0, nullptr, &valid, false, false, false, -1), -1);
      EXPECT_NE(x.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND) << ErrorText(x);
    } else {
      EXPECT_EQ(length, -1);
      EXPECT_EQ(x.GetDateTimeStamp(nullptr, 0, 1, -1), -1);
      EXPECT_EQ(x.GetXadesTOcspAddress(nullptr, 0, 1, -1), -1);
      EXPECT_EQ(x.GetXadesTCrlAddress(nullptr, 0, 1, -1), -1);
      bool valid = false;
      EXPECT_EQ(x.VerifyXadesTCertificate(0, nullptr, &valid, false, false, false, -1), -1);
      EXPECT_EQ(x.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
      EXPECT_FALSE(valid);
    }
    EXPECT_EQ(x.GetXadesType(1, c.document.c_str(), 0), c.form);
    // The decoy's certificate value is never handed out as the signature's.
    ASSERT_EQ(x.ReadDataXadesXL(), c.readData) << ErrorText(x);
    int32_t count = -1;
    EXPECT_EQ(x.GetCertFromXadesXL(nullptr, 0, 0, &count), -1);
    EXPECT_EQ(count, 0);
  }
}

// The members that write or delete work in the genuine signature and leave the decoy's bytes.
TEST_F(SignatureSelectionAttack, EditingMembersLeaveTheDecoyAlone) {
  const std::string withValues =
      ReplaceFirst(m_stamped, kUnsignedEnd, CertificateValues(m_pki / "signer.der") + kUnsignedEnd);
  const std::string signerValue = Base64Of(m_pki / "signer.der");
  using Edit = std::function<bool(KZ4XAdES&, const std::string&)>;
  struct Case {
    const char* name;
    std::string genuine;  // the genuine signature before the edit
    Edit edit;
    std::function<void(const std::string&)> check;  // on the genuine signature after it
  };
  const std::string address = Url("selection-edit");
  const Case cases[] = {
      {"SignXadesT stamps the genuine signature", m_plain,
       [&](KZ4XAdES& x, const std::string& text) {
         // In stores that trust the authority: the test's own trust no chain.
         const kz4test::TestPkiTrustedWhile trusted(m_pki);
         return x.SignXadesT(0x40, const_cast<char*>(text.c_str()), address.c_str(), nullptr,
                             nullptr);
       },
       [](const std::string& genuine) {
         EXPECT_NE(genuine.find("<xades:SignatureTimeStamp"), std::string::npos);
       }},
      {"SignXadesXL writes the genuine signature's values", m_plain,
       [](KZ4XAdES& x, const std::string& text) { return x.SignXadesXL(1, text.c_str(), 0); },
       [&](const std::string& genuine) {
         EXPECT_NE(genuine.find(signerValue.substr(0, 60)), std::string::npos);
       }},
      {"SignXadesA archives the genuine signature", withValues,
       [&](KZ4XAdES& x, const std::string& text) {
         const kz4test::TestPkiTrustedWhile trusted(m_pki);  // as for SignXadesT
         return x.SignXadesA(1, text.c_str(), address.c_str(), nullptr, nullptr);
       },
       [](const std::string& genuine) {
         EXPECT_NE(genuine.find("<xades:ArchiveTimeStamp"), std::string::npos);
       }},
      {"DeleteDataFromXadesXL deletes the genuine signature's values", withValues,
       [](KZ4XAdES& x, const std::string& text) {
         return x.SetSignatureFile(1, text.c_str()) && x.DeleteDataFromXadesXL() == 0;
       },
       [](const std::string& genuine) {
         EXPECT_EQ(genuine.find("CertificateValues"), std::string::npos);
       }},
      {"InsertDataInXadesXL inserts into the genuine signature", m_stamped,
       [&](KZ4XAdES& x, const std::string& text) {
         return x.SetSignatureFile(1, text.c_str()) &&
                x.InsertDataInXadesXL(CertificateValues(m_pki / "signer.der").c_str()) == 0;
       },
       [&](const std::string& genuine) {
         EXPECT_NE(genuine.find(signerValue.substr(0, 60)), std::string::npos);
       }},
  };
  for (const bool decoyFirst : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (decoyFirst ? ", decoy first" : ", decoy last"));
      const std::string before =
          Wrapped(decoyFirst ? m_decoy + c.genuine : c.genuine + m_decoy);
      Loaded loadedBefore(before);
      const std::string decoy = DecoyOf(Signed(loadedBefore.x));
      KZ4XAdES x;
      ASSERT_TRUE(c.edit(x, before)) << ErrorText(x);
      const std::string after = Signed(x);
      // The decoy stands as it was loaded, byte for byte; everything added went into the
      // genuine one.
      ASSERT_NE(after.find(decoy), std::string::npos);
      const std::string genuine = ReplaceFirst(after, decoy, "");
      c.check(genuine);
      EXPECT_TRUE(SignatureValid(after, 0));
      if (genuine.find("<xades:SignatureTimeStamp") != std::string::npos) {
        Loaded loaded(after);
        EXPECT_EQ(loaded.x.VerifyXadesT(-1), 0);
      }
    }
  }
}

// Two genuine signatures: XadesTSign stamps the one its index or Id names, and the members
// without a signature number still read the first one's stamp.
TEST_F(SignatureSelectionAttack, TwoGenuineSignaturesAreChosenByIndexAndId) {
  const std::string two = TwoSignatures(m_stamped, "<faktura nr=\"4\"/>");
  ASSERT_TRUE(SignatureValid(two, 0));
  ASSERT_TRUE(SignatureValid(two, 1));
  const size_t second = two.find("<ds:Signature", two.find("</ds:Signature>"));
  ASSERT_NE(second, std::string::npos);
  const size_t idAt = two.find("Id=\"", second) + 4;
  const std::string secondId = two.substr(idAt, two.find('"', idAt) - idAt);

  // The stamp of the second lands in the second, chosen either way.
  for (const bool byId : {false, true}) {
    SCOPED_TRACE(byId ? "by Id" : "by index");
    Loaded loaded(two);
    const kz4test::TestPkiTrustedWhile trusted(m_pki);  // a stamp is written only so
    ASSERT_TRUE(loaded.x.XadesTSign(byId ? 0 : 1, byId ? secondId.c_str() : "",
                                    Url("selection-second").c_str(), nullptr, nullptr))
        << ErrorText(loaded.x);
    const std::string stamped = Signed(loaded.x);
    const size_t at = stamped.find("<ds:Signature", stamped.find("</ds:Signature>"));
    EXPECT_EQ(stamped.substr(0, at), two.substr(0, second));
    EXPECT_NE(stamped.find("<xades:SignatureTimeStamp", at), std::string::npos);
    EXPECT_TRUE(SignatureValid(stamped, 1));
    // The members without a number still read the first signature's stamp: breaking the
    // second's token changes nothing, breaking the first's does.
    Loaded check(tstest::WithTokenText(stamped, Base64Of(m_pki / "tsa.der"), 1));
    EXPECT_EQ(check.x.VerifyXadesT(-1), 0);
    Loaded broken(tstest::WithTokenText(stamped, Base64Of(m_pki / "tsa.der"), 0));
    EXPECT_EQ(broken.x.VerifyXadesT(-1), -3);
  }
}

}  // namespace
