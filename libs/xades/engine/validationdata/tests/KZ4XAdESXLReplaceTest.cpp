// ReplaceDataInXadesXL on genuine time-stamped, countersigned and archived signatures: an edited
// text may change only the validation values that no archive time stamp that holds covers;
// whatever else others signed or stamped stays, and an edit that touches it is refused with the
// property named and the document left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "XmlUris.h"
#include "common/Base64Text.h"
#include "common/KZ4XAdESCodes.h"
#include "tests/ArchiveStampFixture.h"
#include "tests/EngineTestText.h"

namespace {

using archivetest::Block;
using archivetest::kUnsignedEnd;
using archivetest::ReplaceFirst;
using engtest::ErrorText;
using engtest::Signed;
namespace fs = std::filesystem;

std::string SignatureIdOf(const std::string& text, size_t from = 0) {
  const size_t start = text.find("Id=\"ZOLM-Signature-Id-", from) + 4;
  return text.substr(start, text.find('"', start) - start);
}

// The document as the engine holds it once loaded (line ends of the values as XML reads them), so
// that texts cut from one document are found in the others.
std::string Loaded(const std::string& text) {
  KZ4XAdES x;
  EXPECT_TRUE(x.SetSignatureFile(1, text.c_str())) << ErrorText(x);
  return Signed(x);
}

std::string Without(const std::string& text, const std::string& part) {
  return ReplaceFirst(text, part, "");
}

// The text of signature n of the loaded object as a signature document of its own, as the
// program's editor gets it.
std::string OwnText(KZ4XAdES& x, int32_t n) {
  const char* own = x.GetCountersignedFile("", n);
  return own == nullptr ? std::string() : std::string(own);
}

// The certificates ReadDataXadesXL lists for the signature and where each stands to the archive
// stamps (GetXadesXLArchiveCover).
std::vector<int32_t> CertificateCovers(const std::string& document) {
  KZ4XAdES x;
  EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
  EXPECT_EQ(x.ReadDataXadesXL(), 1) << ErrorText(x);
  int32_t count = 0;
  x.GetCertFromXadesXL(nullptr, 0, 0, &count);
  std::vector<int32_t> covers;
  for (int32_t i = 0; i < count; ++i) {
    covers.push_back(x.GetXadesXLArchiveCover(0, i));
  }
  return covers;
}

class XLReplace : public archivetest::ArchiveStampFixture {
 protected:
  std::string Base64Of(const char* file) const {
    const std::string bytes = kz4test::ReadFileBytes(m_pki / file);
    return BytesToBase64Text(std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }

  std::string IntermediateValues() const {
    return "<xades:CertificateValues><xades:EncapsulatedX509Certificate>" +
           Base64Of("intermediate.der") +
           "</xades:EncapsulatedX509Certificate></xades:CertificateValues>";
  }

  std::string Countersigned(const std::string& document) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << ErrorText(x);
    EXPECT_EQ(x.SignCountersigned(SignatureIdOf(document).c_str(), 0, m_thumbprint.c_str(), 0), 0)
        << ErrorText(x);
    return Signed(x);
  }

  // A second signature added beside an unstamped first one, then given a signature time stamp,
  // the validation values and an archive time stamp: signature 1 of the file.
  std::string SecondArchived() {
    KZ4XAdES adding;
    EXPECT_TRUE(adding.SetSignatureFile(1, Unstamped("<umowa nr=\"1\"/>").c_str()));
    EXPECT_TRUE(adding.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(adding.SetXMLToSign(1, "", "<aneks nr=\"2\"/>"));
    EXPECT_TRUE(adding.SignEx(0, "", "", 1 | 4, 0, 2)) << ErrorText(adding);
    KZ4XAdES stamping;
    EXPECT_TRUE(stamping.SetSignatureFile(1, Signed(adding).c_str()));
    EXPECT_TRUE(stamping.XadesTSign(1, "", Url("second").c_str(), nullptr, nullptr))
        << ErrorText(stamping);
    KZ4XAdES archiving;
    EXPECT_TRUE(archiving.SetSignatureFile(1, WithValidationValues(Signed(stamping)).c_str()));
    EXPECT_TRUE(archiving.XadesASign(1, "", Url("second-archive").c_str(), nullptr, nullptr))
        << ErrorText(archiving);
    return Signed(archiving);
  }
};

// Each row: a genuine document, the signature's edited text handed back, and the answer. A
// refused edit leaves the document byte for byte and names the property; an accepted one puts
// the edited properties in, and an archive stamp that held still holds.
TEST_F(XLReplace, OnlyValuesNoHoldingArchiveStampCoversChange) {
  const std::string plain = Loaded(StampedSignature());
  const std::string archived = Loaded(Archived(plain, Url("archive")));
  const std::string countersigned = Loaded(Countersigned(plain));
  const std::string countersignedArchived = Loaded(Archived(countersigned, Url("archive-cs")));
  ASSERT_FALSE(archived.empty());
  ASSERT_FALSE(countersignedArchived.empty());
  ASSERT_EQ(VerifyStamp(archived, 0), 0);
  ASSERT_EQ(VerifyStamp(countersignedArchived, 0), 0);
  const std::string crl = Block(archived, "xades:EncapsulatedCRLValue");
  const std::string signerValue = Block(archived, "xades:EncapsulatedX509Certificate",
                                        archived.find("<xades:CertificateValues"));
  // The stamp's token with one base64 character changed near its end: no longer holds.
  std::string broken = archived;
  const size_t tokenEnd =
      broken.find("</xades:EncapsulatedTimeStamp", broken.find("<xades:ArchiveTimeStamp")) - 10;
  broken[tokenEnd] = broken[tokenEnd] == 'A' ? 'B' : 'A';
  ASSERT_NE(VerifyStamp(broken, 0), 0);

  struct Case {
    const char* name;
    std::string stored;
    std::string edited;
    uint32_t code;                      // KZ4ER_OK: accepted
    const char* namedProperty;          // the property the refusal names
    std::optional<int32_t> stampAfter;  // VerifyXadesT(0) on the document afterwards
  };
  const Case cases[] = {
      {"a CRL the archive stamp covers removed", archived, Without(archived, crl),
       KZ4ER_XADES_ARCHIVE_COVERED, "RevocationValues", 0},
      {"RevocationValues the archive stamp covers removed", archived,
       Without(archived, Block(archived, "xades:RevocationValues")), KZ4ER_XADES_ARCHIVE_COVERED,
       "RevocationValues", 0},
      {"a certificate the archive stamp covers swapped", archived,
       ReplaceFirst(archived, signerValue,
                    "<xades:EncapsulatedX509Certificate>" + Base64Of("intermediate.der") +
                        "</xades:EncapsulatedX509Certificate>"),
       KZ4ER_XADES_ARCHIVE_COVERED, "CertificateValues", 0},
      {"the archive stamp removed", archived,
       Without(archived, Block(archived, "xades:ArchiveTimeStamp")), KZ4ER_XADES_ARCHIVE_COVERED,
       "ArchiveTimeStamp", 0},
      {"a prefix rebound on UnsignedSignatureProperties", archived,
       ReplaceFirst(archived, "<xades:UnsignedSignatureProperties",
                    "<xades:UnsignedSignatureProperties xmlns:ds=\"urn:example:rebound\""),
       KZ4ER_XADES_ARCHIVE_COVERED, "SignatureTimeStamp", 0},
      {"the countersignature the archive stamp covers left out", countersignedArchived,
       Without(countersignedArchived, Block(countersignedArchived, "xades:CounterSignature")),
       KZ4ER_XADES_ARCHIVE_COVERED, "CounterSignature", 0},
      {"a countersignature left out, no archive stamp", countersigned,
       Without(countersigned, Block(countersigned, "xades:CounterSignature")),
       KZ4ER_XADES_INCORRECT, "CounterSignature", std::nullopt},
      {"the signature time stamp left out, no archive stamp", plain,
       Without(plain, Block(plain, "xades:SignatureTimeStamp")), KZ4ER_XADES_INCORRECT,
       "SignatureTimeStamp", std::nullopt},
      {"an archive stamp that does not hold removed", broken,
       Without(broken, Block(broken, "xades:ArchiveTimeStamp")), KZ4ER_XADES_INCORRECT,
       "ArchiveTimeStamp", std::nullopt},
      {"a value added after the archive stamp", archived,
       ReplaceFirst(archived, kUnsignedEnd, IntermediateValues() + kUnsignedEnd), KZ4ER_OK, "", 0},
      {"a value removed, no archive stamp", plain, Without(plain, crl), KZ4ER_OK, "", std::nullopt},
      {"a value removed behind an archive stamp that does not hold", broken, Without(broken, crl),
       KZ4ER_OK, "", std::nullopt},
      {"values moved before the countersignature, no archive stamp", countersigned,
       ReplaceFirst(Without(countersigned, Block(countersigned, "xades:CertificateValues")),
                    "<xades:CounterSignature",
                    Block(countersigned, "xades:CertificateValues") + "<xades:CounterSignature"),
       KZ4ER_OK, "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.edited, c.stored);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.stored.c_str()));
    const int32_t result = x.ReplaceDataInXadesXL(0, c.edited.c_str());
    const std::string reason = ErrorText(x);
    EXPECT_EQ(x.GetLastError(), c.code) << reason;
    if (c.code == KZ4ER_OK) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Signed(x), Loaded(c.edited));
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(Signed(x), c.stored);
      EXPECT_EQ(reason.rfind(std::string("UnsignedSignatureProperties/") + c.namedProperty, 0), 0u)
          << reason;
    }
    bool valid = false;
    EXPECT_TRUE(x.VerifySignature(0, &valid)) << ErrorText(x);
    EXPECT_TRUE(valid);
    if (c.stampAfter) {
      EXPECT_EQ(x.VerifyXadesT(0), *c.stampAfter) << ErrorText(x);
    }
  }
}

// The value added after a holding stamp is read as not covered by it, and the result verifies
// with xmlsec1 and xadesjs, which read the file as others do.
TEST_F(XLReplace, AValueAddedAfterTheStampIsReadAsUncoveredAndTheFileVerifiesElsewhere) {
  const std::string archived = Loaded(Archived(StampedSignature(), Url("archive")));
  ASSERT_FALSE(archived.empty());
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, archived.c_str()));
  const std::string edited =
      ReplaceFirst(archived, kUnsignedEnd, IntermediateValues() + kUnsignedEnd);
  ASSERT_EQ(x.ReplaceDataInXadesXL(0, edited.c_str()), 0) << ErrorText(x);
  const std::string out = Signed(x);
  EXPECT_EQ(CertificateCovers(out), (std::vector<int32_t>{1, 2}));
  const fs::path file = m_dir.WriteFile("added.xml", out);
  const kz4test::ProcessResult xmlsec = signtest::XmlsecVerify(m_pki, file, SignatureIdOf(out));
  EXPECT_EQ(xmlsec.exitCode, 0) << xmlsec.err;
  const kz4test::ProcessResult xadesjs = tstest::XadesjsVerify(file);
  if (xadesjs.exitCode == tstest::kNoRegistry) {
    GTEST_SKIP() << "xadesjs not installed and the npm registry cannot be reached";
  }
  EXPECT_EQ(xadesjs.exitCode, 0) << xadesjs.out << xadesjs.err;
}

// The second signature of a file, archived on its own, edited on its own text as the program's
// editor does: its own archive stamp decides, not the first signature's (which has none).
TEST_F(XLReplace, TheSecondSignaturesOwnArchiveStampDecides) {
  const std::string both = Loaded(SecondArchived());
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, both.c_str()));
  const std::string own = OwnText(x, 1);
  ASSERT_NE(own.find("<xades:ArchiveTimeStamp"), std::string::npos);
  struct Case {
    const char* name;
    std::string edited;
    uint32_t code;
  };
  const Case cases[] = {
      {"a CRL its archive stamp covers removed",
       Without(own, Block(own, "xades:EncapsulatedCRLValue")), KZ4ER_XADES_ARCHIVE_COVERED},
      {"a value added after its archive stamp",
       ReplaceFirst(own, kUnsignedEnd, IntermediateValues() + kUnsignedEnd), KZ4ER_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES file;
    ASSERT_TRUE(file.SetSignatureFile(1, both.c_str()));
    const int32_t result = file.ReplaceDataInXadesXL(1, c.edited.c_str());
    EXPECT_EQ(file.GetLastError(), c.code) << ErrorText(file);
    EXPECT_EQ(result, c.code == KZ4ER_OK ? 0 : -1);
    const std::string out = Signed(file);
    EXPECT_EQ(out == both, c.code != KZ4ER_OK);
    for (int32_t index : {0, 1}) {
      bool valid = false;
      EXPECT_TRUE(file.VerifySignature(index, &valid)) << index << ErrorText(file);
      EXPECT_TRUE(valid) << index;
    }
    KZ4XAdES ownAfter;
    ASSERT_TRUE(ownAfter.SetSignatureFile(1, OwnText(file, 1).c_str()));
    EXPECT_EQ(ownAfter.VerifyXadesT(0), 0) << ErrorText(ownAfter);
  }
}

}  // namespace

// An outsider's edits of every kind of unsigned property, with and without archive stamps: an
// accepted edit leaves the signature valid and every stamp as it stood; a refused one leaves the
// document byte for byte.
TEST_F(XLReplace, OutsidersEditsOfEveryPropertyKeepWhatOthersSignedAndStamped) {
  const std::string plain = Loaded(StampedSignature());
  const std::string archived = Loaded(Archived(plain, Url("archive")));
  const std::string countersigned = Loaded(Countersigned(plain));
  const std::string other =
      Loaded(StampedSignature(true, "<faktura nr=\"8\"><kwota>9000 PLN</kwota></faktura>"));
  ASSERT_EQ(VerifyStamp(archived, 0), 0);
  const std::string crl = Block(archived, "xades:EncapsulatedCRLValue");
  const std::string crlBase64 = crl.substr(crl.find('>') + 1, crl.rfind('<') - crl.find('>') - 1);
  const std::string stamp = Block(archived, "xades:SignatureTimeStamp");
  const std::string archiveStamp = Block(archived, "xades:ArchiveTimeStamp");
  const std::string values = Block(archived, "xades:CertificateValues");
  const std::string revocation = Block(archived, "xades:RevocationValues");
  const size_t signedPropertiesId =
      archived.find("Id=\"", archived.find("<xades:SignedProperties"));
  const std::string takenId = archived.substr(
      signedPropertiesId + 4, archived.find('"', signedPropertiesId + 4) - signedPropertiesId - 4);
  const std::string counterValue =
      Block(countersigned, "ds:SignatureValue", countersigned.find("<xades:CounterSignature"));
  const std::string added = IntermediateValues();

  struct Case {
    const char* name;
    const std::string& stored;
    std::string edited;
    uint32_t code;  // KZ4ER_OK: accepted
  };
  const Case cases[] = {
      // Covered by the archive stamp, spelled otherwise with the same canonical text.
      {"white space between covered properties", archived,
       ReplaceFirst(archived, "</xades:SignatureTimeStamp>", "</xades:SignatureTimeStamp>\n  "),
       KZ4ER_OK},
      {"a comment between covered properties", archived,
       ReplaceFirst(archived, "</xades:SignatureTimeStamp>", "</xades:SignatureTimeStamp><!--c-->"),
       KZ4ER_OK},
      {"a covered CRL's first character as a reference", archived,
       ReplaceFirst(archived, crlBase64,
                    "&#" + std::to_string(int{crlBase64[0]}) + ";" + crlBase64.substr(1)),
       KZ4ER_OK},
      {"a covered CRL in a CDATA section", archived,
       ReplaceFirst(archived, crlBase64, "<![CDATA[" + crlBase64 + "]]>"), KZ4ER_OK},
      // Covered by the archive stamp, changed.
      {"a line break in a covered CRL", archived,
       ReplaceFirst(archived, crlBase64, crlBase64.substr(0, 64) + "\n" + crlBase64.substr(64)),
       KZ4ER_XADES_ARCHIVE_COVERED},
      {"a comment in a covered CRL", archived,
       ReplaceFirst(archived, crlBase64, "<!--c-->" + crlBase64), KZ4ER_XADES_ARCHIVE_COVERED},
      {"covered values reordered", archived,
       ReplaceFirst(Without(archived, values), "</xades:RevocationValues>",
                    "</xades:RevocationValues>" + values),
       KZ4ER_XADES_ARCHIVE_COVERED},
      {"covered values re-prefixed", archived,
       ReplaceFirst(archived, values,
                    "<v:CertificateValues xmlns:v=\"http://uri.etsi.org/01903/v1.3.2#\"" +
                        ReplaceFirst(values.substr(std::string("<xades:CertificateValues").size()),
                                     "</xades:CertificateValues>", "</v:CertificateValues>")),
       KZ4ER_XADES_ARCHIVE_COVERED},
      {"an unknown element before the archive stamp", archived,
       ReplaceFirst(archived, "<xades:ArchiveTimeStamp",
                    "<z:Extra xmlns:z=\"urn:z\"/><xades:ArchiveTimeStamp"),
       KZ4ER_XADES_ARCHIVE_COVERED},
      {"xml:space put on the unsigned properties", archived,
       ReplaceFirst(archived, "<xades:UnsignedSignatureProperties",
                    "<xades:UnsignedSignatureProperties xml:space=\"preserve\""),
       KZ4ER_XADES_ARCHIVE_COVERED},
      {"a default namespace put on the unsigned properties", archived,
       ReplaceFirst(archived, "<xades:UnsignedSignatureProperties",
                    "<xades:UnsignedSignatureProperties xmlns=\"urn:z\""),
       KZ4ER_XADES_ARCHIVE_COVERED},
      // After the archive stamp.
      {"the signature time stamp repeated after the archive stamp", archived,
       ReplaceFirst(archived, kUnsignedEnd, stamp + kUnsignedEnd), KZ4ER_XADES_INCORRECT},
      {"covered revocation values repeated after the archive stamp", archived,
       ReplaceFirst(archived, kUnsignedEnd, revocation + kUnsignedEnd), KZ4ER_OK},
      {"a value added after the archive stamp in the default namespace", archived,
       ReplaceFirst(archived, kUnsignedEnd,
                    "<CertificateValues xmlns=\"" + std::string(kz4::uri::kXades132) +
                        "\"><EncapsulatedX509Certificate>" + Base64Of("intermediate.der") +
                        "</EncapsulatedX509Certificate></CertificateValues>" + kUnsignedEnd),
       KZ4ER_OK},
      {"the archive stamp repeated", archived,
       ReplaceFirst(archived, kUnsignedEnd, archiveStamp + kUnsignedEnd), KZ4ER_XADES_INCORRECT},
      {"an unknown element after the archive stamp", archived,
       ReplaceFirst(archived, kUnsignedEnd,
                    "<z:Extra xmlns:z=\"urn:z\"/>" + std::string(kUnsignedEnd)),
       KZ4ER_XADES_INCORRECT},
      {"refs added after the archive stamp", archived,
       ReplaceFirst(
           archived, kUnsignedEnd,
           "<xades:CompleteCertificateRefs><xades:CertRefs/></xades:CompleteCertificateRefs>" +
               std::string(kUnsignedEnd)),
       KZ4ER_XADES_INCORRECT},
      {"a value after the archive stamp rebound to another namespace", archived,
       ReplaceFirst(archived, kUnsignedEnd,
                    ReplaceFirst(added, "<xades:CertificateValues",
                                 "<xades:CertificateValues xmlns:xades=\"urn:z\"") +
                        kUnsignedEnd),
       KZ4ER_XADES_INCORRECT},
      {"a value added after the archive stamp carrying the signed properties' Id", archived,
       ReplaceFirst(archived, kUnsignedEnd,
                    ReplaceFirst(added, "<xades:CertificateValues",
                                 "<xades:CertificateValues Id=\"" + takenId + "\"") +
                        kUnsignedEnd),
       KZ4ER_BAD_DATA},
      {"the unsigned properties carrying the signed properties' Id", archived,
       ReplaceFirst(archived, "<xades:UnsignedSignatureProperties",
                    "<xades:UnsignedSignatureProperties Id=\"" + takenId + "\""),
       KZ4ER_BAD_DATA},
      {"a value added after the archive stamp through an entity", archived,
       "<!DOCTYPE e [<!ENTITY v '" + added + "'>]>" +
           ReplaceFirst(archived, kUnsignedEnd, "&v;" + std::string(kUnsignedEnd)),
       KZ4ER_BAD_DATA},
      // Without an archive stamp.
      {"the countersignature's value changed", countersigned,
       ReplaceFirst(countersigned, counterValue, ReplaceFirst(counterValue, ">", ">AAAA")),
       KZ4ER_XADES_INCORRECT},
      {"the signature time stamp's token changed", plain,
       ReplaceFirst(plain, "\">MII", "\">AAAAMII"), KZ4ER_XADES_INCORRECT},
      {"the signature time stamp moved behind the values, no archive stamp", plain,
       ReplaceFirst(Without(plain, Block(plain, "xades:SignatureTimeStamp")), kUnsignedEnd,
                    Block(plain, "xades:SignatureTimeStamp") + kUnsignedEnd),
       KZ4ER_OK},
      {"values duplicated, no archive stamp", plain,
       ReplaceFirst(plain, kUnsignedEnd, added + added + kUnsignedEnd), KZ4ER_OK},
      {"another signature's text", plain, other, KZ4ER_XADES_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.edited, c.stored);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.stored.c_str()));
    const int32_t stampBefore = x.VerifyXadesT(0);
    const int32_t result = x.ReplaceDataInXadesXL(0, c.edited.c_str());
    EXPECT_EQ(x.GetLastError(), c.code) << ErrorText(x);
    EXPECT_EQ(result, c.code == KZ4ER_OK ? 0 : -1);
    if (c.code != KZ4ER_OK) {
      EXPECT_EQ(Signed(x), c.stored);
    }
    bool valid = false;
    EXPECT_TRUE(x.VerifySignature(0, &valid)) << ErrorText(x);
    EXPECT_TRUE(valid);
    EXPECT_EQ(x.VerifyXadesT(0), stampBefore) << ErrorText(x);
    EXPECT_EQ(Signed(x).find("<xades:CounterSignature") != std::string::npos,
              c.stored.find("<xades:CounterSignature") != std::string::npos);
  }
}
