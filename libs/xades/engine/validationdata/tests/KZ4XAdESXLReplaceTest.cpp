// ReplaceDataInXadesXL on genuine time-stamped, countersigned and archived signatures: an edited
// text may change only the validation values that no archive time stamp that holds covers;
// whatever else others signed or stamped stays, and an edit that touches it is refused with the
// property named and the document left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "XmlUris.h"
#include "common/Base64Text.h"
#include "common/KZ4XAdESCodes.h"
#include "tests/ArchiveStampFixture.h"
#include "tests/EngineTestText.h"
#include "TrustedTestPki.h"

namespace {

using archivetest::Block;
using archivetest::kUnsignedEnd;
using archivetest::ReplaceFirst;
using engtest::ErrorText;
using engtest::Signed;
using tstest::Bytes;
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
// stamps (GetXadesXLArchiveCover); for another signature of the document, ReadDataXadesXLOf.
// prepare registers what the caller hands the engine first (a signed file).
std::vector<int32_t> CertificateCovers(const std::string& document, int32_t position = 0,
                                       const std::function<void(KZ4XAdES&)>& prepare = {}) {
  KZ4XAdES x;
  EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
  if (prepare) {
    prepare(x);
  }
  EXPECT_EQ(position == 0 ? x.ReadDataXadesXL() : x.ReadDataXadesXLOf(position), 1)
      << ErrorText(x);
  int32_t count = 0;
  x.GetCertFromXadesXL(nullptr, 0, 0, &count);
  std::vector<int32_t> covers;
  for (int32_t i = 0; i < count; ++i) {
    covers.push_back(x.GetXadesXLArchiveCover(0, i));
  }
  return covers;
}

// text with what placed right after the start tag of the first element of that name.
std::string InsertedInto(const std::string& text, const std::string& name, const std::string& what) {
  const size_t open = text.find('>', text.find("<" + name)) + 1;
  return text.substr(0, open) + what + text.substr(open);
}

// The decoded token of the first EncapsulatedTimeStamp inside stamp (an archive stamp's text).
Bytes TokenIn(const std::string& stamp) {
  const size_t at = stamp.find("EncapsulatedTimeStamp");
  const size_t open = stamp.find('>', at) + 1;
  return Base64TextToBytes(stamp.substr(open, stamp.find("</", open) - open));
}

class XLReplace : public archivetest::ArchiveStampFixture {
 protected:
  void SetUp() override {
    ArchiveStampFixture::SetUp();
    if (!IsSkipped()) {
      kz4test::TrustTestPki(m_pki);  // a stamp is written only when its authority is trusted
    }
  }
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

  // The text with an archive time stamp of the XAdES 1.4.1 form as its last unsigned property:
  // a token of the test authority over what the properties before it and the rest of the
  // signature give as lxml computes the archive input.
  std::string With141Stamp(const std::string& text, tstest::OfflineAuthority& authority) {
    const Bytes token = authority.TokenOver(ArchiveInput(text, -1));
    return ReplaceFirst(text, kUnsignedEnd,
                        std::string("<v:ArchiveTimeStamp xmlns:v=\"") + kz4::uri::kXades141 +
                            "\" Id=\"ATS141-1\"><xades:EncapsulatedTimeStamp>" +
                            BytesToBase64Text(token) +
                            "</xades:EncapsulatedTimeStamp></v:ArchiveTimeStamp>" + kUnsignedEnd);
  }

  // The text with a XAdES 1.3.2 archive time stamp as its last unsigned property, its token made
  // by the test authority over the archive input lxml computes.
  std::string With132Stamp(const std::string& text, tstest::OfflineAuthority& authority) {
    const Bytes token = authority.TokenOver(ArchiveInput(text, -1));
    return ReplaceFirst(text, kUnsignedEnd,
                        "<xades:ArchiveTimeStamp Id=\"ATS132-1\"><xades:EncapsulatedTimeStamp>" +
                            BytesToBase64Text(token) +
                            "</xades:EncapsulatedTimeStamp></xades:ArchiveTimeStamp>" +
                            kUnsignedEnd);
  }

  // What the 1.4.1 stamp of the text covers as lxml computes it: the text without that stamp
  // and the properties after it, archived anew.
  std::string InputOf141Stamp(const std::string& text) {
    const size_t stamp = text.find("<v:ArchiveTimeStamp");
    return ArchiveInput(text.substr(0, stamp) + text.substr(text.find(kUnsignedEnd, stamp)), -1);
  }

  // Signatures whose archive time stamps the engine cannot judge, each stamp genuine.
  struct UnjudgedStamps {
    std::string plain;     // a signature time stamp and values, no archive stamp
    std::string alone141;  // plain with a XAdES 1.4.1 archive stamp
    std::string between;   // a 1.3.2 stamp over the signature time stamp, values, a 1.4.1 stamp
    std::string c14n11;    // plain archived by the engine, its stamp naming Canonical XML 1.1
    std::string detached;  // the usual detached signature archived over umowa.txt in m_dir
    std::string address;   // umowa.txt's address
  };
  UnjudgedStamps MakeUnjudgedStamps(tstest::OfflineAuthority& authority) {
    UnjudgedStamps made;
    made.plain = Loaded(StampedSignature());
    made.alone141 = Loaded(With141Stamp(made.plain, authority));
    made.between = Loaded(With141Stamp(
        WithValidationValues(With132Stamp(Loaded(StampedSignature(false)), authority)),
        authority));
    EXPECT_EQ(VerifyStamp(made.between, 0), 0);
    // The engine's own stamp naming Canonical XML 1.1, which the engine does not implement: its
    // token stays over the same input, for no element here carries an xml: attribute (where the
    // two versions of Canonical XML part).
    const std::string archived = Loaded(Archived(made.plain, Url("unjudged-archive")));
    made.c14n11 = Loaded(InsertedInto(
        archived, "xades:ArchiveTimeStamp",
        "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2006/12/xml-c14n11\"/>"));
    EXPECT_EQ(made.c14n11.find(" xml:"), std::string::npos);
    std::string unsupported;
    EXPECT_EQ(VerifyStamp(made.c14n11, 0, &unsupported), -5);
    EXPECT_NE(unsupported.find("CanonicalizationMethod"), std::string::npos) << unsupported;
    // The program's usual detached signature, archived with its signed file beside it.
    made.address = "file://" + m_dir.WriteFile("umowa.txt", "Umowa nr 5/2026\n").string();
    KZ4XAdES signer;
    EXPECT_TRUE(signer.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(signer.SetFileToSign(5, "umowa.txt", made.address.c_str())) << ErrorText(signer);
    EXPECT_TRUE(signer.Sign(0, 0)) << ErrorText(signer);
    EXPECT_TRUE(signer.XadesTSign(0, "", Url("unjudged-detached-t").c_str(), nullptr, nullptr));
    KZ4XAdES archiver;
    EXPECT_TRUE(archiver.SetSignatureFile(1, WithValidationValues(Signed(signer)).c_str()));
    EXPECT_TRUE(Located(archiver, made.address));
    EXPECT_TRUE(archiver.XadesASign(0, "", Url("unjudged-detached-a").c_str(), nullptr, nullptr))
        << ErrorText(archiver);
    made.detached = Loaded(Signed(archiver));
    return made;
  }

  // Hands the engine umowa.txt at its address, as the program hands a located signed file.
  static bool Located(KZ4XAdES& x, const std::string& address) {
    return x.SetFileContent(0, "umowa.txt", reinterpret_cast<const unsigned char*>(address.data()),
                            static_cast<uint32_t>(address.size()));
  }

  // openssl's verdict on whether the token is over the input.
  bool TokenIsOver(const Bytes& token, const std::string& input) const {
    return tstest::VerifyToken(m_pki, token, tstest::Sha1Hex(input), m_dir)
               .find("Verification: OK") != std::string::npos;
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

// Archive time stamps the engine cannot judge cover the values before them for both editing
// members: one of the XAdES 1.4.1 form (alone, or after a 1.3.2 stamp with values between them),
// one naming Canonical XML 1.1, and a detached signature's stamp whose signed file is not at
// hand. Each such stamp is genuine: openssl finds its token over the input lxml computes for the
// document as it is, and not over the document the refused edit would have made. The edit is
// refused with the property named and the document stays byte for byte; values after such a
// stamp, and those of a signature without archive stamps, still change.
TEST_F(XLReplace, StampsTheEngineCannotJudgeCoverWhatLiesBeforeThem) {
  tstest::OfflineAuthority authority(m_pki);
  const UnjudgedStamps made = MakeUnjudgedStamps(authority);
  ASSERT_FALSE(HasFailure());
  const std::string& plain = made.plain;
  const std::string& alone141 = made.alone141;
  const std::string& between = made.between;
  const std::string& c14n11 = made.c14n11;
  const std::string& detached = made.detached;
  const auto located = [&](KZ4XAdES& x) { return Located(x, made.address); };

  const auto signerCertificate = [](const std::string& text) {
    return Block(text, "xades:EncapsulatedX509Certificate", text.find("<xades:CertificateValues"));
  };
  // What the archive stamp at stake covers, as lxml computes it.
  const auto inputOf141 = [this](const std::string& text) { return InputOf141Stamp(text); };
  const auto inputOfFirst132 = [this](const std::string& text) { return ArchiveInput(text, 0); };
  struct Case {
    const char* name;
    const std::string& stored;
    bool fileAtHand;
    std::string edited;  // ReplaceDataInXadesXL's text
    uint32_t replaceCode;
    uint32_t deleteCode;
    const char* namedProperty;  // the property a refusal of the replacement names
    std::function<std::string(const std::string&)> input;  // none: no stamp at stake
    std::string stamp;                                     // its element
  };
  const Case cases[] = {
      {"a 1.4.1 stamp alone: the certificate before it removed", alone141, false,
       Without(alone141, signerCertificate(alone141)), KZ4ER_XADES_ARCHIVE_COVERED,
       KZ4ER_XADES_ARCHIVE_COVERED, "CertificateValues", inputOf141,
       Block(alone141, "v:ArchiveTimeStamp")},
      {"a 1.3.2 stamp, values, a 1.4.1 stamp: the CRL between them removed", between, false,
       Without(between, Block(between, "xades:EncapsulatedCRLValue")),
       KZ4ER_XADES_ARCHIVE_COVERED, KZ4ER_XADES_ARCHIVE_COVERED, "RevocationValues", inputOf141,
       Block(between, "v:ArchiveTimeStamp")},
      {"a stamp naming Canonical XML 1.1: the CRL before it removed", c14n11, false,
       Without(c14n11, Block(c14n11, "xades:EncapsulatedCRLValue")), KZ4ER_XADES_ARCHIVE_COVERED,
       KZ4ER_XADES_ARCHIVE_COVERED, "RevocationValues", inputOfFirst132,
       Block(c14n11, "xades:ArchiveTimeStamp")},
      {"a detached signature's stamp, the signed file absent: the certificate removed", detached,
       false, Without(detached, signerCertificate(detached)), KZ4ER_XADES_ARCHIVE_COVERED,
       KZ4ER_XADES_ARCHIVE_COVERED, "CertificateValues", inputOfFirst132,
       Block(detached, "xades:ArchiveTimeStamp")},
      {"the same with the signed file at hand", detached, true,
       Without(detached, signerCertificate(detached)), KZ4ER_XADES_ARCHIVE_COVERED,
       KZ4ER_XADES_ARCHIVE_COVERED, "CertificateValues", inputOfFirst132,
       Block(detached, "xades:ArchiveTimeStamp")},
      // Accepted as before: the stamp keeps its input.
      {"a value added after a 1.4.1 stamp", alone141, false,
       ReplaceFirst(alone141, kUnsignedEnd, IntermediateValues() + kUnsignedEnd), KZ4ER_OK,
       KZ4ER_XADES_ARCHIVE_COVERED, "CertificateValues", inputOf141,
       Block(alone141, "v:ArchiveTimeStamp")},
      {"a value added after the stamp in the default namespace, the signed file absent",
       detached, false,
       ReplaceFirst(detached, kUnsignedEnd,
                    "<CertificateValues xmlns=\"" + std::string(kz4::uri::kXades132) +
                        "\"><EncapsulatedX509Certificate>" + Base64Of("intermediate.der") +
                        "</EncapsulatedX509Certificate></CertificateValues>" + kUnsignedEnd),
       KZ4ER_OK, KZ4ER_XADES_ARCHIVE_COVERED, "CertificateValues", inputOfFirst132,
       Block(detached, "xades:ArchiveTimeStamp")},
      {"a value removed, no archive stamp", plain,
       false, Without(plain, Block(plain, "xades:EncapsulatedCRLValue")), KZ4ER_OK, KZ4ER_OK, "",
       nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.edited, c.stored);
    const auto loaded = [&] {
      auto x = std::make_unique<KZ4XAdES>();
      EXPECT_TRUE(x->SetSignatureFile(1, c.stored.c_str())) << ErrorText(*x);
      EXPECT_TRUE(!c.fileAtHand || located(*x));
      return x;
    };
    // The stamp at stake is over the document as it is.
    const Bytes token = c.input ? TokenIn(c.stamp) : Bytes();
    EXPECT_TRUE(!c.input || TokenIsOver(token, c.input(c.stored)));

    const std::unique_ptr<KZ4XAdES> replacing = loaded();
    const int32_t replaced = replacing->ReplaceDataInXadesXL(0, c.edited.c_str());
    const std::string replaceReason = ErrorText(*replacing);
    EXPECT_EQ(replacing->GetLastError(), c.replaceCode) << replaceReason;
    EXPECT_EQ(replaced, c.replaceCode == KZ4ER_OK ? 0 : -1);
    const std::string afterReplace = Signed(*replacing);
    // Compared whole, without printing the documents.
    EXPECT_TRUE(afterReplace == (c.replaceCode == KZ4ER_OK ? Loaded(c.edited) : c.stored));

    const std::unique_ptr<KZ4XAdES> deleting = loaded();
    const int32_t deleted = deleting->DeleteDataFromXadesXL();
    const std::string deleteReason = ErrorText(*deleting);
    EXPECT_EQ(deleted, c.deleteCode == KZ4ER_OK ? 0 : -1) << deleteReason;
    if (c.deleteCode != KZ4ER_OK) {
      EXPECT_EQ(deleting->GetLastError(), c.deleteCode) << deleteReason;
      EXPECT_TRUE(Signed(*deleting) == c.stored);
    }
    // Every refusal names the property (deleting takes the certificates out first); what the
    // edit would have made breaks the stamp, which a kept edit leaves whole.
    if (c.replaceCode != KZ4ER_OK) {
      const std::string named = std::string("UnsignedSignatureProperties/") + c.namedProperty;
      EXPECT_EQ(replaceReason.rfind(named, 0), 0u) << replaceReason;
      EXPECT_FALSE(TokenIsOver(token, c.input(Loaded(c.edited))));
    } else if (c.input) {
      EXPECT_TRUE(TokenIsOver(token, c.input(afterReplace)));
    }
    if (c.deleteCode != KZ4ER_OK) {
      EXPECT_EQ(deleteReason.rfind("UnsignedSignatureProperties/CertificateValues", 0), 0u)
          << deleteReason;
      const std::string withoutValues = Without(
          Without(c.stored, Block(c.stored, "xades:CertificateValues")),
          Block(c.stored, "xades:RevocationValues"));
      EXPECT_FALSE(TokenIsOver(token, c.input(withoutValues)));
    }
  }
}

// How the values read stand to those stamps (GetXadesXLArchiveCover): before a stamp that holds
// they are covered (1); before one the engine cannot judge there, they may be covered (3); after
// it, or behind a stamp shown not to hold, nothing covers them (2). The detached signature's
// stamp is judged with its signed file when the caller hands it, and the second signature of a
// file is read over the whole file (ReadDataXadesXLOf), its own stamp deciding.
TEST_F(XLReplace, ValuesAreMarkedAsTheStampsAfterThemStand) {
  tstest::OfflineAuthority authority(m_pki);
  const UnjudgedStamps made = MakeUnjudgedStamps(authority);
  ASSERT_FALSE(HasFailure());
  const auto atHand = [&](KZ4XAdES& x) { EXPECT_TRUE(Located(x, made.address)); };
  // The stamp's token with one base64 character changed near its end: shown not to hold.
  std::string broken = made.detached;
  const size_t tokenEnd =
      broken.find("</xades:EncapsulatedTimeStamp", broken.find("<xades:ArchiveTimeStamp")) - 10;
  broken[tokenEnd] = broken[tokenEnd] == 'A' ? 'B' : 'A';
  const std::string both = Loaded(SecondArchived());
  struct Case {
    const char* name;
    std::vector<int32_t> covers;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"no archive stamp", CertificateCovers(made.plain), {0}},
      {"a 1.4.1 stamp alone", CertificateCovers(made.alone141), {3}},
      {"a value added after a 1.4.1 stamp",
       CertificateCovers(ReplaceFirst(made.alone141, kUnsignedEnd,
                                      IntermediateValues() + kUnsignedEnd)),
       {3, 2}},
      {"values between a holding 1.3.2 stamp and a 1.4.1 stamp", CertificateCovers(made.between),
       {3}},
      {"a stamp naming Canonical XML 1.1", CertificateCovers(made.c14n11), {3}},
      {"a detached signature's stamp, the signed file absent", CertificateCovers(made.detached),
       {3}},
      {"the same with the signed file at hand", CertificateCovers(made.detached, 0, atHand), {1}},
      {"the same, its token broken, the signed file absent", CertificateCovers(broken), {2}},
      {"the second signature of a file, read over the file", CertificateCovers(both, 1), {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.covers, c.expected);
  }
  // The first signature of that file has neither values nor stamps; no third one is read.
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, both.c_str()));
  EXPECT_EQ(x.ReadDataXadesXLOf(0), 1) << ErrorText(x);
  EXPECT_EQ(x.GetCertFromXadesXL(nullptr, 0, 0, nullptr), -1);
  EXPECT_EQ(x.ReadDataXadesXLOf(2), -1);
  EXPECT_EQ(x.ReadDataXadesXLOf(-1), -1);
}

namespace {

// A detached signature's archive stamp judged with a signed file that is not the one signed:
// the file handed by its address with other content, or by other bytes. The stamp then fails
// over the file as handed, but it holds over the file the signature signed, which lxml reads
// beside the document: an edit of the values before it must not be taken, for the stamp would
// no longer match its input once the genuine file is handed again. The file as signed, handed,
// gives the refusal already.
TEST_F(XLReplace, ADetachedStampJudgedWithAnotherFileStillCovers) {
  tstest::OfflineAuthority authority(m_pki);
  const UnjudgedStamps made = MakeUnjudgedStamps(authority);
  ASSERT_FALSE(HasFailure());
  const std::string& detached = made.detached;
  const std::string stamp = Block(detached, "xades:ArchiveTimeStamp");
  const Bytes token = TokenIn(stamp);
  // umowa.txt beside the document is the file as signed: the stamp holds over it.
  ASSERT_TRUE(TokenIsOver(token, ArchiveInput(detached, 0)));
  const std::string otherAddress =
      "file://" + m_dir.WriteFile("umowa-inna.txt", "Umowa nr 6/2026\n").string();
  const std::string otherBytes = "Umowa nr 6/2026\n";
  const std::string certificate =
      Block(detached, "xades:EncapsulatedX509Certificate", detached.find("<xades:CertificateValues"));
  const std::string edited = Without(detached, certificate);
  const struct {
    const char* name;
    std::function<bool(KZ4XAdES&)> hand;
  } rows[] = {
      {"the file as signed, by its address", [&](KZ4XAdES& x) { return Located(x, made.address); }},
      {"another file under its name, by address",
       [&](KZ4XAdES& x) { return Located(x, otherAddress); }},
      {"other bytes under its name",
       [&](KZ4XAdES& x) {
         return x.SetFileContent(1, "umowa.txt",
                                 reinterpret_cast<const unsigned char*>(otherBytes.data()),
                                 static_cast<uint32_t>(otherBytes.size()));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KZ4XAdES replacing;
    ASSERT_TRUE(replacing.SetSignatureFile(1, detached.c_str())) << ErrorText(replacing);
    ASSERT_TRUE(row.hand(replacing)) << ErrorText(replacing);
    const int32_t replaced = replacing.ReplaceDataInXadesXL(0, edited.c_str());
    const uint32_t code = replacing.GetLastError();
    const std::string reason = ErrorText(replacing);
    const std::string after = Signed(replacing);
    // What lxml says of the stamp over the document as it now stands, the genuine file beside.
    const bool stampHolds = TokenIsOver(token, ArchiveInput(after, 0));
    std::cout << "[round7 archive] " << row.name << ": replace " << replaced << " ("
              << reason.substr(0, 160) << "), the stamp holds afterwards: " << stampHolds << "\n";
    EXPECT_EQ(replaced, -1);
    EXPECT_EQ(code, KZ4ER_XADES_ARCHIVE_COVERED) << reason;
    EXPECT_TRUE(stampHolds);
    EXPECT_TRUE(after == detached);

    KZ4XAdES deleting;
    ASSERT_TRUE(deleting.SetSignatureFile(1, detached.c_str()));
    ASSERT_TRUE(row.hand(deleting));
    EXPECT_EQ(deleting.DeleteDataFromXadesXL(), -1);
    EXPECT_EQ(deleting.GetLastError(), KZ4ER_XADES_ARCHIVE_COVERED) << ErrorText(deleting);
  }
}

}  // namespace
