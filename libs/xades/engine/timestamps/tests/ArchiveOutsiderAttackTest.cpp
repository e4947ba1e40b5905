// Genuine archived signatures edited by an outsider who holds no key but can have the test
// authority stamp any bytes: VerifyXadesT must not accept an archive stamp that does not cover
// what the signature holds, must answer the value-only result (and say "covers the signature
// value only") exactly when that is all a stamp covers, and the form query must not claim stamps
// or values the signature lacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/ArchiveStampFixture.h"
#include "common/Base64Text.h"
#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "common/KZ4XAdESCodes.h"
#include "tests/TimeStampTestSupport.h"

namespace {

using archivetest::Block;
using archivetest::kUnsignedEnd;
using archivetest::ReplaceFirst;
using archivetest::WithoutDeclaration;
using engtest::ErrorText;
namespace fs = std::filesystem;

constexpr char kXadesNs[] = "http://uri.etsi.org/01903/v1.3.2#";
constexpr char kDsigNs[] = "http://www.w3.org/2000/09/xmldsig#";
constexpr int32_t kNotLoaded = 1000;  // the engine refused the text before any check
constexpr char kValueOnly[] = "covers the signature value only";
constexpr int32_t kValueOnlyResult = -6;

// text with what placed in front of the first occurrence of marker.
std::string InsertedBefore(const std::string& text, const std::string& marker,
                           const std::string& what) {
  return ReplaceFirst(text, marker, what + marker);
}

// text with the block taken out and put in front of marker.
std::string Moved(const std::string& text, const std::string& block, const std::string& marker) {
  return InsertedBefore(ReplaceFirst(text, block, ""), marker, block);
}

// The text with one base64 character inside the first element of that name changed.
std::string WithCharacterChanged(std::string text, const std::string& name) {
  const size_t at = text.find('>', text.find("<" + name)) + 9;
  text[at] = text[at] == 'A' ? 'B' : 'A';
  return text;
}

// A CounterSignature whose signature's unsigned signature properties hold inside.
std::string UnderCounterSignature(const std::string& inside) {
  return std::string("<xades:CounterSignature><ds:Signature xmlns:ds=\"") + kDsigNs +
         "\"><ds:Object><xades:QualifyingProperties><xades:UnsignedProperties>"
         "<xades:UnsignedSignatureProperties>" +
         inside +
         "</xades:UnsignedSignatureProperties></xades:UnsignedProperties>"
         "</xades:QualifyingProperties></ds:Object></ds:Signature></xades:CounterSignature>";
}

class ArchiveOutsiderAttack : public archivetest::ArchiveStampFixture {
 protected:
  void SetUp() override {
    ArchiveStampFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_genuine = Archived(StampedSignature(), Url("archive-outsider"));
    ASSERT_FALSE(m_genuine.empty());
    std::string text;
    ASSERT_EQ(Verify(m_genuine, &text), 0);
    ASSERT_EQ(text.find(kValueOnly), std::string::npos) << text;
  }

  // VerifyXadesT for the first archive stamp, and the error code and text it leaves.
  static int32_t Verify(const std::string& document, std::string* text, uint32_t* code = nullptr) {
    KZ4XAdES x;
    if (!x.SetSignatureFile(1, document.c_str())) {
      return kNotLoaded;
    }
    const int32_t result = x.VerifyXadesT(0);
    *text = ErrorText(x);
    if (code != nullptr) {
      *code = x.GetLastError();
    }
    return result;
  }

  // The document with the first archive stamp's token replaced.
  static std::string WithToken(const std::string& document, const tstest::Bytes& token) {
    return tstest::WithTokenText(document, BytesToBase64Text(token), 1);
  }

  std::string m_genuine;
};

TEST_F(ArchiveOutsiderAttack, EditedStampsAreRefusedAndTheDescriptionTellsTheTruth) {
  const std::string& g = m_genuine;
  const std::string stamp = Block(g, "xades:ArchiveTimeStamp");
  const std::string values = Block(g, "xades:CertificateValues");
  const std::string revocations = Block(g, "xades:RevocationValues");
  const std::string signatureStamp = Block(g, "xades:SignatureTimeStamp");
  const std::string stampStart = "<xades:ArchiveTimeStamp Id=\"Id-ATS-1\">";
  const std::string method = [](const char* algorithm) {
    return std::string("<ds:CanonicalizationMethod xmlns:ds=\"") + kDsigNs + "\" Algorithm=\"" +
           algorithm + "\"/>";
  }("http://www.w3.org/2001/10/xml-exc-c14n#");
  tstest::OfflineAuthority authority(m_pki);
  const std::string covered = ArchiveInput(g, 0);
  const std::string valueOnly = CanonicalSignatureValue(g);
  ASSERT_FALSE(valueOnly.empty());
  const std::string other =
      Archived(StampedSignature(true, "<faktura nr=\"8\"><kwota>1000 PLN</kwota></faktura>"),
               Url("archive-outsider-other"));
  ASSERT_FALSE(other.empty());
  // The Id of the ds:Object that holds the signed document.
  const size_t object = g.rfind("<ds:Object", g.find("<faktura"));
  ASSERT_NE(object, std::string::npos);
  const size_t idAt = g.find("Id=\"", object) + 4;
  const std::string referencedId = g.substr(idAt, g.find('"', idAt) - idAt);

  struct Case {
    const char* name;
    std::string document;
    int32_t expected;
  };
  const Case cases[] = {
      // Where the stamp stands and what stands before it.
      {"stamp moved before the validation values", Moved(g, stamp, values), -5},
      {"stamp moved before the signature time stamp", Moved(g, stamp, signatureStamp), -5},
      {"unsigned property inserted before the stamp",
       InsertedBefore(g, stampStart, "<xades:AttrAuthoritiesCertValues/>"), -5},
      {"signature time stamp before it removed", ReplaceFirst(g, signatureStamp, ""), -5},
      {"revocation values before it removed", ReplaceFirst(g, revocations, ""), -5},
      {"validation values written with another prefix",
       ReplaceFirst(ReplaceFirst(g, "<xades:CertificateValues>",
                                 std::string("<v:CertificateValues xmlns:v=\"") + kXadesNs + "\">"),
                    "</xades:CertificateValues>", "</v:CertificateValues>"),
       -5},
      // Still the XAdES ArchiveTimeStamp, found by its namespace; the stamp does not cover
      // itself, so its token still holds.
      {"stamp written with another prefix for its namespace",
       ReplaceFirst(ReplaceFirst(g, stampStart,
                                 std::string("<a:ArchiveTimeStamp xmlns:a=\"") + kXadesNs +
                                     "\" Id=\"Id-ATS-1\">"),
                    "</xades:ArchiveTimeStamp>", "</a:ArchiveTimeStamp>"),
       0},
      {"stamp put into another namespace under its prefix",
       ReplaceFirst(g, stampStart,
                    "<xades:ArchiveTimeStamp xmlns:xades=\"urn:example:other\" "
                    "Id=\"Id-ATS-1\">"),
       -2},
      {"second UnsignedSignatureProperties holds the stamp, the first edited values",
       ReplaceFirst(WithCharacterChanged(g, "xades:EncapsulatedX509Certificate"), stamp,
                    std::string(kUnsignedEnd) + "<xades:UnsignedSignatureProperties>" +
                        signatureStamp + values + revocations + stamp),
       -5},
      {"decoy QualifyingProperties in front holds the stamp, the signed one edited values",
       InsertedBefore(WithCharacterChanged(g, "xades:EncapsulatedX509Certificate"), "<ds:Object",
                      "<ds:Object><xades:QualifyingProperties xmlns:xades=\"" +
                          std::string(kXadesNs) + "\"><xades:UnsignedProperties>" +
                          Block(g, "xades:UnsignedSignatureProperties") +
                          "</xades:UnsignedProperties></xades:QualifyingProperties></ds:Object>"),
       -5},
      {"stamp moved into a countersignature", ReplaceFirst(g, stamp, UnderCounterSignature(stamp)),
       -2},
      // The stamp's own canonicalisation.
      {"CanonicalizationMethod child naming exclusive canonicalisation",
       ReplaceFirst(g, stampStart, stampStart + method), -5},
      {"CanonicalizationMethod child naming an unknown algorithm",
       ReplaceFirst(g, stampStart,
                    stampStart + ReplaceFirst(method, "http://www.w3.org/2001/10/xml-exc-c14n#",
                                              "urn:kz4:unknown")),
       -5},
      {"CanonicalizationMethod with comments and a comment in the covered values",
       InsertedBefore(
           ReplaceFirst(g, stampStart,
                        stampStart + ReplaceFirst(method, "http://www.w3.org/2001/10/xml-exc-c14n#",
                                                  "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#"
                                                  "WithComments")),
           "<xades:EncapsulatedX509Certificate>", "<!--x-->"),
       -5},
      // Markup inside the covered parts.
      // Comments are not in the canonical form the stamp was made over.
      {"comment in the covered values",
       InsertedBefore(g, "<xades:EncapsulatedX509Certificate>", "<!--x-->"), 0},
      {"processing instruction in the covered values",
       InsertedBefore(g, "<xades:EncapsulatedX509Certificate>", "<?pi x?>"), -5},
      {"line break inside the covered revocation values",
       InsertedBefore(g, "<xades:CRLValues>", "\n"), -5},
      // Each property is canonicalised on its own: what stands between two is in none of them.
      {"line break between two covered properties",
       InsertedBefore(g, "<xades:RevocationValues>", "\n"), 0},
      {"blank inside the KeyInfo certificate",
       ReplaceFirst(g, "<ds:X509Certificate>", "<ds:X509Certificate> "), -5},
      {"entity from an internal subset in a covered value",
       ReplaceFirst(ReplaceFirst(WithoutDeclaration(g), "<xades:EncapsulatedX509Certificate>M",
                                 "<xades:EncapsulatedX509Certificate>&m;"),
                    "<ds:Signature", "<!DOCTYPE ds:Signature [<!ENTITY m \"N\">]><ds:Signature"),
       -5},
      // The signed data and its Ids.
      {"attribute of the referenced object changed", ReplaceFirst(g, "nr=\"7\"", "nr=\"8\""), -5},
      {"second element with the referenced object's Id",
       InsertedBefore(g, "</ds:Signature>",
                      "<ds:Object Id=\"" + referencedId + "\"><faktura nr=\"9\"/></ds:Object>"),
       -5},
      // The copy in front is the signature the verifier selects; its signed properties' Id
      // names two elements, so it has no qualifying properties of its own to read stamps from.
      {"edited copy of the signature with the same Ids in front",
       "<w>" + ReplaceFirst(WithoutDeclaration(g), "1000 PLN", "9000 PLN") + WithoutDeclaration(g) +
           "</w>",
       -1},
      // Other tokens.
      {"the signature time stamp's token",
       WithToken(g, tstest::Bytes(Base64TextToBytes(tstest::TokenTextOf(g, 0)))), kValueOnlyResult},
      {"token of another signature's archive stamp",
       WithToken(g, tstest::Bytes(Base64TextToBytes(tstest::TokenTextOf(other, 1)))), -5},
      {"SHA-256 token over what the stamp covers",
       WithToken(g, authority.TokenOver(covered, "-sha256")), 0},
      {"SHA-512 token over the signature value alone",
       WithToken(g, authority.TokenOver(valueOnly, "-sha512")), kValueOnlyResult},
      {"token over the covered data without the signature time stamp",
       WithToken(g, authority.TokenOver(ArchiveInput(ReplaceFirst(g, signatureStamp, ""), 0))), -5},
      {"two tokens in one EncapsulatedTimeStamp",
       tstest::WithTokenText(g, BytesToBase64Text([&] {
                               tstest::Bytes both = Base64TextToBytes(tstest::TokenTextOf(g, 1));
                               const tstest::Bytes second = authority.TokenOver(covered);
                               both.insert(both.end(), second.begin(), second.end());
                               return both;
                             }()),
                             1),
       -3},
      {"garbage in the EncapsulatedTimeStamp", tstest::WithTokenText(g, "AAAAAAAA", 1), -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.document, g);
    std::string text;
    uint32_t code = 0;
    EXPECT_EQ(Verify(c.document, &text, &code), c.expected) << text;
    EXPECT_EQ(text.find(kValueOnly) != std::string::npos, c.expected == kValueOnlyResult) << text;
    EXPECT_EQ(code == KZ4ER_XADES_ARCHIVE_VALUE_ONLY, c.expected == kValueOnlyResult) << code;
  }
}

// The form query reports an archive stamp or validation values only when the signature itself
// carries them, not when they stand inside something else below its unsigned properties.
TEST_F(ArchiveOutsiderAttack, FormClaimsOnlyWhatTheSignatureCarries) {
  const std::string& g = m_genuine;
  const std::string stamp = Block(g, "xades:ArchiveTimeStamp");
  const std::string values = Block(g, "xades:CertificateValues");
  const std::string revocations = Block(g, "xades:RevocationValues");
  const std::string noStamp = ReplaceFirst(g, stamp, "");
  const struct {
    const char* name;
    std::string document;
    int32_t form;
  } cases[] = {
      {"genuine", g, 0x112},
      {"stamp moved into a countersignature", ReplaceFirst(g, stamp, UnderCounterSignature(stamp)),
       0x12},
      {"stamp without a token", ReplaceFirst(g, stamp, "<xades:ArchiveTimeStamp Id=\"Id-ATS-1\"/>"),
       0x12},
      {"validation values moved into a countersignature",
       ReplaceFirst(ReplaceFirst(noStamp, values + revocations, ""), kUnsignedEnd,
                    UnderCounterSignature(values + revocations) + kUnsignedEnd),
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    EXPECT_EQ(x.GetXadesType(1, c.document.c_str(), 0), c.form) << ErrorText(x);
  }
}

}  // namespace

namespace {

// The archive cover GetXadesXLArchiveCover gives for every entry of one list (kind 0
// certificates, 1 CRLs, 2 OCSP answers) after ReadDataXadesXL.
std::vector<int32_t> Covers(KZ4XAdES& x, int32_t kind) {
  int32_t count = 0;
  const auto list = kind == 0 ? &KZ4XAdES::GetCertFromXadesXL
                    : kind == 1 ? &KZ4XAdES::GetCRLFromXadesXL
                                : &KZ4XAdES::GetOCSPFromXadesXL;
  (x.*list)(nullptr, 0, 0, &count);
  std::vector<int32_t> covers;
  for (int32_t i = 0; i < count; ++i) {
    covers.push_back(x.GetXadesXLArchiveCover(kind, i));
  }
  EXPECT_EQ(x.GetXadesXLArchiveCover(kind, count), -1);
  return covers;
}

}  // namespace

// Validation data appended after the newest archive stamp: the stamp still holds over what stands
// before it, and the reader lists the new values after the stamped ones, each marked as added
// after the stamp; the values before it are read as they were. Without an archive stamp no value
// is marked either way.
TEST_F(ArchiveOutsiderAttack, ValuesAppendedAfterTheArchiveStampAreMarked) {
  // A self-signed certificate of nobody the signature knows, and a CRL of the test root.
  const fs::path foreignKey = m_dir.path() / "foreign.key";
  const fs::path foreign = m_dir.path() / "foreign.der";
  signtest::RunOk({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                   foreignKey.string(), "-out", foreign.string(), "-outform", "DER", "-days", "30",
                   "-subj", "/CN=Foreign Self-Signed"});
  const auto base64 = [](const fs::path& file) {
    const std::string bytes = kz4test::ReadFileBytes(file);
    return BytesToBase64Text(tstest::Bytes(bytes.begin(), bytes.end()));
  };
  const std::string appended =
      "<xades:CertificateValues><xades:EncapsulatedX509Certificate>" + base64(foreign) +
      "</xades:EncapsulatedX509Certificate></xades:CertificateValues><xades:RevocationValues>"
      "<xades:CRLValues><xades:EncapsulatedCRLValue>" + base64(m_pki / "crl-root.crl.der") +
      "</xades:EncapsulatedCRLValue></xades:CRLValues></xades:RevocationValues>";
  const std::string edited = InsertedBefore(m_genuine, kUnsignedEnd, appended);
  struct Case {
    const char* name;
    std::string document;
    std::vector<int32_t> certificates;
    std::vector<int32_t> crls;
  };
  const Case cases[] = {
      {"genuine archived signature", m_genuine, {1}, {1}},
      {"values appended after the archive stamp", edited, {1, 2}, {1, 2}},
      {"no archive stamp", StampedSignature(), {0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.document.c_str())) << ErrorText(x);
    ASSERT_EQ(x.ReadDataXadesXL(), 1) << ErrorText(x);
    EXPECT_EQ(Covers(x, 0), c.certificates);
    EXPECT_EQ(Covers(x, 1), c.crls);
    EXPECT_EQ(Covers(x, 2), std::vector<int32_t>{});
    EXPECT_EQ(x.GetXadesXLArchiveCover(3, 0), -1);
    EXPECT_EQ(x.GetLastError(), KZ4ER_INVALID_ARGUMENT);
  }
  // The stamp covers what stood before it, so it still holds; the first certificate read is
  // still the stamped one.
  std::string text;
  EXPECT_EQ(Verify(edited, &text), 0) << text;
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, edited.c_str()));
  ASSERT_EQ(x.ReadDataXadesXL(), 1);
  const std::string signer = kz4test::ReadFileBytes(m_pki / "signer.der");
  tstest::Bytes first(signer.size());
  ASSERT_EQ(x.GetCertFromXadesXL(first.data(), static_cast<int32_t>(first.size()), 0, nullptr),
            static_cast<int32_t>(signer.size()));
  EXPECT_EQ(first, tstest::Bytes(signer.begin(), signer.end()));
}
