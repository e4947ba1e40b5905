// Genuine archived signatures edited by an outsider who holds no key but can have the test
// authority stamp any bytes: validation values added after an archive stamp, or behind a stamp
// that no longer holds, are never reported as covered by an archive stamp; and an object that
// keeps a parse of the document while its stamps are walked never answers from the parse of a
// text it no longer holds, whatever order the stamps are asked for in.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "tests/ArchiveStampFixture.h"
#include "common/Base64Text.h"
#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "tests/TimeStampTestSupport.h"

namespace {

using archivetest::Block;
using archivetest::kUnsignedEnd;
using archivetest::ReplaceFirst;
using engtest::ErrorText;
namespace fs = std::filesystem;

constexpr char kXadesNs[] = "http://uri.etsi.org/01903/v1.3.2#";
constexpr char kXades141Ns[] = "http://uri.etsi.org/01903/v1.4.1#";

// text with what placed in front of the first occurrence of marker.
std::string InsertedBefore(const std::string& text, const std::string& marker,
                           const std::string& what) {
  return ReplaceFirst(text, marker, what + marker);
}

// text with what added as the last unsigned signature property.
std::string Appended(const std::string& text, const std::string& what) {
  return InsertedBefore(text, kUnsignedEnd, what);
}

// text with one base64 character changed near the end of the n-th element of that name (from
// 0), where a certificate, CRL or token holds its signature: the value still reads as DER of its
// kind, but is another one. The text keeps its length.
std::string WithCharacterChanged(std::string text, const std::string& name, int n = 0) {
  size_t at = text.find("<" + name);
  for (int i = 0; i < n; ++i) {
    at = text.find("<" + name, at + 1);
  }
  at = text.find("</" + name, at) - 10;
  text[at] = text[at] == 'A' ? 'B' : 'A';
  return text;
}

// The archive cover of every entry of the three lists after ReadDataXadesXL: certificates,
// CRLs, OCSP answers.
struct Covers {
  std::vector<int32_t> certificates;
  std::vector<int32_t> crls;
  std::vector<int32_t> ocsp;
  bool operator==(const Covers&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Covers& covers) {
  for (const auto* list : {&covers.certificates, &covers.crls, &covers.ocsp}) {
    out << "{";
    for (const int32_t cover : *list) {
      out << " " << cover;
    }
    out << " }";
  }
  return out;
}

// The covers ReadDataXadesXL leaves on the object; every list empty when it does not read.
Covers ReadCovers(KZ4XAdES& x) {
  Covers covers;
  if (x.ReadDataXadesXL() != 1) {
    ADD_FAILURE() << "ReadDataXadesXL: " << ErrorText(x);
    return covers;
  }
  const auto lists = {&KZ4XAdES::GetCertFromXadesXL, &KZ4XAdES::GetCRLFromXadesXL,
                      &KZ4XAdES::GetOCSPFromXadesXL};
  std::vector<int32_t>* into[] = {&covers.certificates, &covers.crls, &covers.ocsp};
  int32_t kind = 0;
  for (const auto list : lists) {
    int32_t count = 0;
    (x.*list)(nullptr, 0, 0, &count);
    for (int32_t i = 0; i < count; ++i) {
      into[kind]->push_back(x.GetXadesXLArchiveCover(kind, i));
    }
    ++kind;
  }
  return covers;
}

// VerifyXadesT for every archive-stamp index from 0 until one answers -2 (no token there, not
// listed) or -1 (none that is judged), on the object as it stands.
std::vector<int32_t> StampAnswers(KZ4XAdES& x) {
  std::vector<int32_t> answers;
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t answer = x.VerifyXadesT(i);
    if (answer == -2) {
      break;
    }
    answers.push_back(answer);
    if (answer == -1) {
      break;
    }
  }
  return answers;
}

class ArchiveCoverOutsiderAttack : public archivetest::ArchiveStampFixture {
 protected:
  void SetUp() override {
    ArchiveStampFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_genuine = Archived(StampedSignature(), Url("archive-cover"));
    ASSERT_FALSE(m_genuine.empty());
    // A self-signed certificate of nobody the signature knows, a CRL of the test root and an
    // OCSP answer of the test responder: values an outsider can add.
    const fs::path foreignKey = m_dir.path() / "foreign.key";
    const fs::path foreign = m_dir.path() / "foreign.der";
    signtest::RunOk({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                     foreignKey.string(), "-out", foreign.string(), "-outform", "DER", "-days",
                     "30", "-subj", "/CN=Foreign Self-Signed"});
    const fs::path request = m_dir.path() / "request.der";
    const fs::path answer = m_dir.path() / "answer.der";
    signtest::RunOk({"openssl", "ocsp", "-issuer", (m_pki / "intermediate.crt").string(), "-cert",
                     (m_pki / "signer.crt").string(), "-no_nonce", "-reqout", request.string()});
    signtest::RunOk({"openssl", "ocsp", "-index", (m_pki / "ca" / "index.txt").string(), "-CA",
                     (m_pki / "intermediate.crt").string(), "-rsigner",
                     (m_pki / "ocsp.crt").string(), "-rkey", (m_pki / "ocsp.key").string(),
                     "-reqin", request.string(), "-respout", answer.string()});
    m_certificate = Base64Of(foreign);
    m_crl = Base64Of(m_pki / "crl-root.crl.der");
    m_ocsp = Base64Of(answer);
  }

  static std::string Base64Of(const fs::path& file) {
    const std::string bytes = kz4test::ReadFileBytes(file);
    return BytesToBase64Text(tstest::Bytes(bytes.begin(), bytes.end()));
  }

  // Validation-value containers with the outsider's values, prefix p bound to the XAdES
  // namespace where the document binds it (declared on the element when ns is given).
  std::string CertificateValues(const std::string& p = "xades", const std::string& ns = {},
                                const std::string& name = "CertificateValues") const {
    return "<" + p + ":" + name + Declaration(p, ns) + "><" + p + ":EncapsulatedX509Certificate>" +
           m_certificate + "</" + p + ":EncapsulatedX509Certificate></" + p + ":" + name + ">";
  }
  std::string CrlValues(const std::string& p = "xades", const std::string& ns = {},
                        const std::string& name = "RevocationValues") const {
    return "<" + p + ":" + name + Declaration(p, ns) + "><" + p + ":CRLValues><" + p +
           ":EncapsulatedCRLValue>" + m_crl + "</" + p + ":EncapsulatedCRLValue></" + p +
           ":CRLValues></" + p + ":" + name + ">";
  }
  std::string OcspValues(const std::string& p = "xades") const {
    return "<" + p + ":RevocationValues><" + p + ":OCSPValues><" + p + ":EncapsulatedOCSPValue>" +
           m_ocsp + "</" + p + ":EncapsulatedOCSPValue></" + p + ":OCSPValues></" + p +
           ":RevocationValues>";
  }
  static std::string Declaration(const std::string& p, const std::string& ns) {
    return ns.empty() ? std::string() : " xmlns:" + p + "=\"" + ns + "\"";
  }

  std::string m_genuine;
  std::string m_certificate;
  std::string m_crl;
  std::string m_ocsp;
};

// Values added after the stamp in every container the reader and the stamp know of, values
// behind a second stamp that does not hold, and values moved in front of the stamped ones: the
// stamps that no longer hold fail, and no value the genuine stamp did not cover is reported as
// covered (1); values before a stamp the engine cannot take as holding, but that is not shown
// not to hold, are reported as possibly covered (3).
TEST_F(ArchiveCoverOutsiderAttack, ValuesNoHoldingStampCoversAreNeverReportedCovered) {
  const std::string& g = m_genuine;
  const std::string stamp = Block(g, "xades:ArchiveTimeStamp");
  const std::string values = Block(g, "xades:CertificateValues");
  const std::string revocations = Block(g, "xades:RevocationValues");
  // A copy of the stamp with Ids of its own, and the same with another authority's token over
  // bytes of the outsider's choice.
  const std::string copy = ReplaceFirst(ReplaceFirst(stamp, "Id=\"", "Id=\"copy-"), "Id=\"",
                                        "Id=\"copy-", stamp.find("EncapsulatedTimeStamp"));
  tstest::OfflineAuthority authority(m_pki);
  const std::string forged = tstest::WithTokenText(
      copy, BytesToBase64Text(authority.TokenOver("outsider's bytes")), 0);
  const std::string stamp141 =
      ReplaceFirst(ReplaceFirst(copy, "<xades:ArchiveTimeStamp",
                                std::string("<a:ArchiveTimeStamp xmlns:a=\"") + kXades141Ns + "\""),
                   "</xades:ArchiveTimeStamp>", "</a:ArchiveTimeStamp>");
  ASSERT_NE(stamp141, copy);
  const std::string cert = CertificateValues();
  // The document archived again over the outsider's certificate: a genuine second stamp.
  const std::string rearchived = Archived(Appended(g, cert), Url("archive-cover-again"));
  ASSERT_FALSE(rearchived.empty());

  struct Case {
    const char* name;
    std::string document;
    Covers covers;
    std::vector<int32_t> stamps;
  };
  const Case cases[] = {
      {"genuine", g, {{1}, {1}, {}}, {0}},
      // After the stamp, in every container.
      {"CertificateValues after the stamp", Appended(g, cert), {{1, 2}, {1}, {}}, {0}},
      {"RevocationValues with a CRL after the stamp", Appended(g, CrlValues()),
       {{1}, {1, 2}, {}}, {0}},
      {"RevocationValues with an OCSP answer after the stamp", Appended(g, OcspValues()),
       {{1}, {1}, {2}}, {0}},
      // The reader lists a signature's own certificate and revocation values only.
      {"AttrAuthoritiesCertValues after the stamp",
       Appended(g, CertificateValues("xades", {}, "AttrAuthoritiesCertValues")),
       {{1}, {1}, {}}, {0}},
      {"AttributeRevocationValues after the stamp",
       Appended(g, CrlValues("xades", {}, "AttributeRevocationValues")), {{1}, {1}, {}}, {0}},
      {"TimeStampValidationData of XAdES 1.4.1 after the stamp",
       Appended(g, std::string("<v:TimeStampValidationData xmlns:v=\"") + kXades141Ns + "\">" +
                       CertificateValues("x", kXadesNs) + CrlValues("x", kXadesNs) +
                       "</v:TimeStampValidationData>"),
       {{1}, {1}, {}}, {0}},
      {"values with another prefix bound to the XAdES namespace after the stamp",
       Appended(g, CertificateValues("v", kXadesNs) + CrlValues("w", kXadesNs)),
       {{1, 2}, {1, 2}, {}}, {0}},
      {"values with the XAdES prefix bound to another namespace after the stamp",
       Appended(g, CertificateValues("xades", "urn:example:other")), {{1}, {1}, {}}, {0}},
      // A second set of unsigned properties: the stamp covers the signature's one set only, and
      // with a second set verification takes it as holding no more; its imprint still matches
      // the values of its own set, which it may cover (3) and which may not change.
      {"values in a second UnsignedSignatureProperties",
       ReplaceFirst(g, kUnsignedEnd,
                    std::string(kUnsignedEnd) + "<xades:UnsignedSignatureProperties>" + cert +
                        kUnsignedEnd),
       {{3}, {3}, {}}, {-5}},
      {"values in a second UnsignedProperties in front",
       ReplaceFirst(g, "<xades:UnsignedProperties>",
                    "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>" + cert +
                        "</xades:UnsignedSignatureProperties></xades:UnsignedProperties>"
                        "<xades:UnsignedProperties>"),
       {{2}, {}, {}}, {-5}},
      // Values between two stamps: the second covers them only when it holds.
      {"values then a copy of the stamp", Appended(g, cert + copy), {{1, 2}, {1}, {}}, {0, -5}},
      {"values then a stamp over other bytes", Appended(g, cert + forged), {{1, 2}, {1}, {}},
       {0, -5}},
      // A 1.4.1 stamp, which the engine cannot judge, may cover the values before it (3).
      {"values then a XAdES 1.4.1 copy of the stamp", Appended(g, cert + stamp141),
       {{1, 3}, {1}, {}}, {0, -1}},
      {"a copy of the stamp, then values", Appended(g, copy + cert), {{1, 2}, {1}, {}}, {0, -5}},
      {"values archived again", rearchived, {{1, 1}, {1}, {}}, {0, 0}},
      {"values archived again, then more values", Appended(rearchived, CrlValues()),
       {{1, 1}, {1, 2}, {}}, {0, 0}},
      {"values archived again, then values and a copy of the second stamp",
       Appended(rearchived,
                CrlValues() + ReplaceFirst(Block(rearchived, "xades:ArchiveTimeStamp",
                                                 rearchived.rfind("<xades:ArchiveTimeStamp")),
                                           "Id=\"", "Id=\"copy-")),
       {{1, 1}, {1, 2}, {}}, {0, 0, -5}},
      {"values archived again, the values between the stamps edited",
       WithCharacterChanged(rearchived, "xades:EncapsulatedX509Certificate", 1),
       {{1, 2}, {1}, {}}, {0, -5}},
      // Values moved in front of the stamped ones break the stamp: nothing is covered.
      {"values in front of the stamped values", InsertedBefore(g, values, cert),
       {{2, 2}, {2}, {}}, {-5}},
      {"value inside the stamped CertificateValues",
       InsertedBefore(g, "</xades:CertificateValues>",
                      Block(cert, "xades:EncapsulatedX509Certificate")),
       {{2, 2}, {2}, {}}, {-5}},
      {"stamped values moved after the stamp, the outsider's in their place",
       Appended(ReplaceFirst(g, values, cert), values), {{2, 2}, {2}, {}}, {-5}},
      {"stamped revocation values edited", WithCharacterChanged(g, "xades:EncapsulatedCRLValue"),
       {{2}, {2}, {}}, {-5}},
      {"stamp moved in front of the values", ReplaceFirst(ReplaceFirst(g, stamp, ""), values,
                                                           stamp + values),
       {{2}, {2}, {}}, {-5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.name == std::string("genuine") || c.document != g);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.document.c_str())) << ErrorText(x);
    EXPECT_EQ(StampAnswers(x), c.stamps);
    EXPECT_EQ(ReadCovers(x), c.covers);
    // The same answers on a fresh object that reads the values first.
    KZ4XAdES fresh;
    ASSERT_TRUE(fresh.SetSignatureFile(1, c.document.c_str()));
    EXPECT_EQ(ReadCovers(fresh), c.covers);
    EXPECT_EQ(StampAnswers(fresh), c.stamps);
  }
}

// An object that judged a document's stamps, then is given an edited copy of the same length
// (one byte changed) by each loading member, or edits the document itself: every answer is
// the edited copy's, never one kept from the parse of the text before.
TEST_F(ArchiveCoverOutsiderAttack, AnEditedTextIsNeverJudgedFromTheTextBefore) {
  const std::string& g = m_genuine;
  struct Edit {
    const char* name;
    std::string document;
    int32_t stamp;
    Covers covers;
  };
  const Edit edits[] = {
      {"stamped certificate value", WithCharacterChanged(g, "xades:EncapsulatedX509Certificate"),
       -5, {{2}, {2}, {}}},
      {"signed object", ReplaceFirst(g, "1000 PLN", "9000 PLN"), -5, {{2}, {2}, {}}},
      {"signature time stamp's token", WithCharacterChanged(g, "xades:EncapsulatedTimeStamp"), -5,
       {{2}, {2}, {}}},
      {"archive stamp's token", WithCharacterChanged(g, "xades:EncapsulatedTimeStamp", 1), -3,
       {{2}, {2}, {}}},
  };
  struct Loader {
    const char* name;
    std::function<bool(KZ4XAdES&, const std::string&)> load;
  };
  const auto base64 = [](const std::string& text) {
    return BytesToBase64Text(tstest::Bytes(text.begin(), text.end()));
  };
  // Every text is written over the one file: the address stays, only the byte differs.
  const auto file = [this](const std::string& text) {
    return "file://" + m_dir.WriteFile("document.xml", text).string();
  };
  const Loader loaders[] = {
      {"SetSignatureFile text", [](KZ4XAdES& x, const std::string& t) {
         return x.SetSignatureFile(1, t.c_str());
       }},
      {"SetSignatureFile2 text", [](KZ4XAdES& x, const std::string& t) {
         return x.SetSignatureFile2(1, t.c_str());
       }},
      {"SetSignatureFile base64", [&](KZ4XAdES& x, const std::string& t) {
         return x.SetSignatureFile(2, base64(t).c_str());
       }},
      {"SetSignatureFile2 base64 (4)", [&](KZ4XAdES& x, const std::string& t) {
         return x.SetSignatureFile2(4, base64(t).c_str());
       }},
      {"SetSignatureFile file", [&](KZ4XAdES& x, const std::string& t) {
         return x.SetSignatureFile(0, file(t).c_str());
       }},
      {"SetSignatureFile2 file", [&](KZ4XAdES& x, const std::string& t) {
         return x.SetSignatureFile2(0, file(t).c_str());
       }},
  };
  const Covers genuine{{1}, {1}, {}};
  for (const Loader& loader : loaders) {
    for (const Edit& edit : edits) {
      SCOPED_TRACE(std::string(loader.name) + ", " + edit.name);
      ASSERT_EQ(edit.document.size(), g.size());
      ASSERT_NE(edit.document, g);
      KZ4XAdES x;
      ASSERT_TRUE(loader.load(x, g)) << ErrorText(x);
      EXPECT_GT(x.ReadXadesTCertificate(nullptr, 0, 1, 0, false), 0);
      EXPECT_EQ(x.VerifyXadesT(0), 0);
      EXPECT_EQ(ReadCovers(x), genuine);
      ASSERT_TRUE(loader.load(x, edit.document)) << ErrorText(x);
      EXPECT_EQ(x.VerifyXadesT(0), edit.stamp);
      EXPECT_EQ(ReadCovers(x), edit.covers);
      EXPECT_EQ(x.VerifyXadesT(0), edit.stamp);
      // And back: the genuine text is judged anew.
      ASSERT_TRUE(loader.load(x, g)) << ErrorText(x);
      EXPECT_EQ(ReadCovers(x), genuine);
      EXPECT_EQ(x.VerifyXadesT(0), 0);
    }
  }
  // Members that edit the loaded document, and a load that fails, after the stamps were judged.
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, g.c_str()));
  ASSERT_EQ(x.VerifyXadesT(0), 0);
  EXPECT_EQ(x.DeleteDataFromXadesXL(), -1);  // stamped values stay
  EXPECT_EQ(x.VerifyXadesT(0), 0);
  ASSERT_EQ(x.InsertDataInXadesXL(CertificateValues().c_str()), 0) << ErrorText(x);
  EXPECT_EQ(x.VerifyXadesT(0), -5);
  EXPECT_EQ(ReadCovers(x), (Covers{{2, 2}, {2}, {}}));
  ASSERT_TRUE(x.SetSignatureFile(1, g.c_str()));
  ASSERT_EQ(x.VerifyXadesT(0), 0);
  EXPECT_FALSE(x.SetSignatureFile(1, "<a>"));
  EXPECT_EQ(x.VerifyXadesT(0), -1);
  ASSERT_TRUE(x.SetSignatureFile(1, g.c_str()));
  ASSERT_EQ(x.VerifyXadesT(0), 0);
  ASSERT_TRUE(x.SetSignatureFile(1, "<a/>"));
  EXPECT_EQ(x.VerifyXadesT(0), -1);
}

// A signature archived three times over validation values added between its stamps, with a
// copy of its first stamp between them and a last stamp made over SHA-256: every stamp asked
// for in any order, and interleaved with the readers, answers what a fresh object answers for it
// alone; and after a one-byte edit of the values between the stamps, the same holds for the
// edited copy on the object that judged the genuine one.
TEST_F(ArchiveCoverOutsiderAttack, StampsAskedForInAnyOrderAnswerAsAlone) {
  const std::string& g = m_genuine;
  const std::string first = Block(g, "xades:ArchiveTimeStamp");
  const std::string copy = ReplaceFirst(ReplaceFirst(first, "Id=\"", "Id=\"copy-"), "Id=\"",
                                        "Id=\"copy-", first.find("EncapsulatedTimeStamp"));
  std::string d = Archived(Appended(g, CertificateValues()), Url("archive-cover-order"));
  ASSERT_FALSE(d.empty());
  d = Archived(Appended(d, CrlValues() + copy), Url("archive-cover-order"));
  ASSERT_FALSE(d.empty());
  // The last stamp: an authority's SHA-256 token over what lxml reads the stamp to cover.
  const std::string last =
      "<xades:ArchiveTimeStamp Id=\"last\"><xades:EncapsulatedTimeStamp Id=\"last-token\">"
      "TOKEN</xades:EncapsulatedTimeStamp></xades:ArchiveTimeStamp>";
  d = Appended(d, last);
  tstest::OfflineAuthority authority(m_pki);
  d = ReplaceFirst(d, "TOKEN",
                   BytesToBase64Text(authority.TokenOver(ArchiveInput(d, 4), "-sha256")));
  const std::vector<int32_t> expected = {0, 0, -5, 0, 0};
  const std::string edited = WithCharacterChanged(d, "xades:EncapsulatedCRLValue", 1);
  const std::vector<int32_t> expectedEdited = {0, 0, -5, -5, -5};
  const std::pair<const std::string*, const std::vector<int32_t>*> documents[] = {
      {&d, &expected}, {&edited, &expectedEdited}};
  for (const auto& [document, answers] : documents) {
    for (int32_t i = 0; i < 5; ++i) {
      EXPECT_EQ(VerifyStamp(*document, i), (*answers)[static_cast<size_t>(i)]) << i;
    }
  }
  EXPECT_EQ(VerifyStamp(d, 5), -2);
  const std::vector<std::vector<int32_t>> orders = {
      {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {4, 0, 3, 1, 2}, {2, 2, 4, 4, 0, 0}, {3, 1, 4, 2, 0, 3}};
  for (const bool readers : {false, true}) {
    for (const std::vector<int32_t>& order : orders) {
      SCOPED_TRACE(::testing::PrintToString(order) + (readers ? " with the readers" : ""));
      KZ4XAdES x;
      ASSERT_TRUE(x.SetSignatureFile(1, d.c_str()));
      for (const auto& [document, answers] : documents) {
        ASSERT_TRUE(x.SetSignatureFile(1, document->c_str()));
        for (const int32_t i : order) {
          if (readers) {
            EXPECT_EQ(x.ReadDataXadesXL(), 1);
            EXPECT_GT(x.ReadXadesTCertificate(nullptr, 0, 1, i, false), 0) << i;
          }
          EXPECT_EQ(x.VerifyXadesT(i), (*answers)[static_cast<size_t>(i)]) << i;
        }
      }
    }
  }
  // The values: the certificate and the CRL stand before the last stamp, which holds on the
  // genuine copy; on the edited one the newest stamp that holds is the second.
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, d.c_str()));
  EXPECT_EQ(ReadCovers(x), (Covers{{1, 1}, {1, 1}, {}}));
  ASSERT_TRUE(x.SetSignatureFile(1, edited.c_str()));
  EXPECT_EQ(ReadCovers(x), (Covers{{1, 1}, {1, 2}, {}}));
}

}  // namespace
