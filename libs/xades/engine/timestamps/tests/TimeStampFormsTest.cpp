// Time stamps in the forms other producers write them: a SignatureTimeStamp that names its
// canonicalisation, containers holding several tokens, tokens carrying attribute certificates,
// and the XAdES 1.4.1 elements the verifier recognises and refuses. Tokens are made fresh by the
// test authority (openssl ts) and cross-checked by openssl where it can read them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/ArchiveStampFixture.h"
#include "EssSignedToken.h"
#include "common/Base64Text.h"
#include "ChainTestSupport.h"
#include "tests/EngineTestText.h"
#include "KZ4XAdES.h"
#include "common/KZ4XAdESCodes.h"
#include "KZ4XMLCodes.h"
#include "tests/TimeStampTestSupport.h"

namespace {

namespace fs = std::filesystem;
using engtest::ErrorText;
using engtest::ReplaceFirst;
using tstest::Bytes;
using tstest::TokenTextOf;
using tstest::WithTokenText;

constexpr char kC14n[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr char kC14nComments[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
constexpr char kExcC14n[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr char kExcC14nComments[] = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
constexpr char kC14n11[] = "http://www.w3.org/2006/12/xml-c14n11";
constexpr char kXades141[] = "http://uri.etsi.org/01903/v1.4.1#";

// A document whose root declares namespaces the signature does not use: inclusive and exclusive
// canonical forms of its SignatureValue differ.
constexpr char kDocument[] =
    "<Faktura xmlns=\"urn:kz4:faktura\" xmlns:inny=\"urn:kz4:inny\"><Kwota>120.00</Kwota>"
    "</Faktura>";

std::string Base64(const Bytes& bytes) { return BytesToBase64Text(bytes); }

// A CanonicalizationMethod element of the XML-DSig namespace written with the ds prefix in scope.
std::string Method(const std::string& algorithm, const std::string& prefixes = {}) {
  if (prefixes.empty()) {
    return "<ds:CanonicalizationMethod Algorithm=\"" + algorithm + "\"/>";
  }
  return "<ds:CanonicalizationMethod Algorithm=\"" + algorithm +
         "\"><ec:InclusiveNamespaces xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\" "
         "PrefixList=\"" +
         prefixes + "\"/></ds:CanonicalizationMethod>";
}

class TimeStampForms : public archivetest::ArchiveStampFixture {
 protected:
  void SetUp() override {
    archivetest::ArchiveStampFixture::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_authority = std::make_unique<tstest::OfflineAuthority>(m_pki);
  }

  // kDocument with the engine's enveloped signature.
  std::string EnvelopedSigned() {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, kDocument)) << ErrorText(x);
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SignEx(1, "ds", "xades", 0, 0, 2)) << ErrorText(x);
    return engtest::Signed(x);
  }

  // The document time-stamped by XadesTSign at the loopback authority's route /tsa/<route>;
  // empty when it refuses.
  std::string StampedWith(const std::string& document, const std::string& route) {
    const kz4test::TestPkiTrustedWhile trusted(m_pki);  // a stamp is written only so
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << ErrorText(x);
    if (!x.XadesTSign(0, "", Url(route).c_str(), nullptr, nullptr)) {
      ADD_FAILURE() << route << ": " << ErrorText(x);
      return {};
    }
    return engtest::Signed(x);
  }

  std::string EnvelopedStamped(const std::string& tag) {
    return StampedWith(EnvelopedSigned(), tag);
  }

  // VerifyXadesT's result, with the error record's code and text.
  struct Verdict {
    int32_t result;
    uint32_t code;
    std::string text;
  };
  static Verdict Judge(const std::string& document, int32_t index) {
    KZ4XAdES x;
    if (!x.SetSignatureFile(1, document.c_str())) {
      ADD_FAILURE() << "not loaded: " << ErrorText(x);
      return {1, 0, {}};
    }
    const int32_t result = x.VerifyXadesT(index);
    return {result, x.GetLastError(), ErrorText(x)};
  }

  // openssl's verdict on the token for the data: "Verification: OK" when it holds.
  std::string OpensslVerdict(const Bytes& token, const std::string& data) {
    return tstest::VerifyToken(m_pki, token, tstest::Sha1Hex(data), m_dir);
  }

  // The DER certificate ReadXadesTCertificate hands out for the index; empty on failure.
  static std::string AuthorityRead(const std::string& document, int32_t index) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
    const int32_t length = x.ReadXadesTCertificate(nullptr, 0, 1, index, false);
    if (length <= 0) {
      return {};
    }
    std::string certificate(static_cast<size_t>(length), '\0');
    EXPECT_EQ(x.ReadXadesTCertificate(reinterpret_cast<unsigned char*>(certificate.data()), length,
                                      0, index, false),
              length);
    return certificate;
  }

  // The time GetDateTimeStamp loads for the index; empty on failure.
  static std::string TimeRead(const std::string& document, int32_t index) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
    const int32_t length = x.GetDateTimeStamp(nullptr, 0, 1, index);
    if (length <= 0) {
      return {};
    }
    std::string time(static_cast<size_t>(length) + 1, '\0');
    EXPECT_EQ(x.GetDateTimeStamp(time.data(), length, 0, index), length);
    time.resize(static_cast<size_t>(length));
    return time;
  }

  // Whether openssl cms verifies the document's first token: its signature, and its signer's
  // certificate up to the test PKI's root for time stamping.
  bool OpensslVerifiesToken(const std::string& document) {
    const fs::path token = m_dir.WriteFile(
        "stored-token.der", tstest::AsText(Base64TextToBytes(TokenTextOf(document))));
    const kz4test::ProcessResult cms = kz4test::RunProcess(
        {"openssl", "cms", "-verify", "-inform", "DER", "-in", token.string(), "-binary", "-CAfile",
         (m_pki / "root.crt").string(), "-certfile", (m_pki / "intermediate.crt").string(),
         "-purpose", "timestampsign", "-out", (m_dir.path() / "content.der").string()});
    return cms.exitCode == 0;
  }

  // openssl's CMS reader lists the attribute certificate (stored under the choice "1" or "2") in
  // the document's first token and verifies the token.
  void ExpectOpensslReadsAttributeCertificate(const std::string& document, const char* choice) {
    const fs::path token = m_dir.WriteFile(
        "stored-token.der", tstest::AsText(Base64TextToBytes(TokenTextOf(document))));
    const std::string printed = signtest::RunOk(
        {"openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", token.string()});
    EXPECT_NE(printed.find(std::string("d.v") + choice + "AttrCert"), std::string::npos);
    EXPECT_TRUE(OpensslVerifiesToken(document));
  }

  // The test PKI's root, intermediate and CRLs in stores that stand in for the signer's: made
  // once the documents are signed.
  std::unique_ptr<kz4test::ChainStores> TrustStores() const {
    auto stores = std::make_unique<kz4test::ChainStores>();
    stores->AddCertificate("ROOT", m_pki / "root.der");
    stores->AddCertificate("CA", m_pki / "intermediate.der");
    stores->AddCrl(m_pki / "crl-root.crl.der");
    stores->AddCrl(m_pki / "crl-intermediate.crl.der");
    return stores;
  }

  std::unique_ptr<tstest::OfflineAuthority> m_authority;
};

// A SignatureTimeStamp naming its canonicalisation is checked over the SignatureValue in that
// form only; without a name the engine's three candidate texts stay; a method the engine does
// not implement is refused, never replaced by another form.
TEST_F(TimeStampForms, NamedCanonicalizationIsTheFormTheStampIsCheckedOver) {
  const std::string stamped = EnvelopedStamped("forms-c14n");
  ASSERT_EQ(Judge(stamped, -1).result, 0);
  // The value with a comment inside, so that the forms with comments differ from those without.
  const std::string commented =
      ReplaceFirst(stamped, "</ds:SignatureValue>", "<!--k--></ds:SignatureValue>");
  const std::string inclusive = CanonicalSignatureValue(stamped);
  const std::string exclusive = CanonicalSignatureValue(stamped, 0, true);
  const std::string exclusivePrefixed = CanonicalSignatureValue(stamped, 0, true, false, "inny");
  const std::string inclusiveComments = CanonicalSignatureValue(commented, 0, false, true);
  const std::string exclusiveComments = CanonicalSignatureValue(commented, 0, true, true);
  ASSERT_NE(inclusive, exclusive);
  ASSERT_NE(exclusive, exclusivePrefixed);
  ASSERT_NE(exclusive.find("xmlns:ds="), std::string::npos) << exclusive;
  ASSERT_EQ(exclusive.find("urn:kz4:inny"), std::string::npos) << exclusive;
  ASSERT_NE(exclusiveComments.find("<!--k-->"), std::string::npos) << exclusiveComments;

  struct Case {
    const char* name;
    std::string base;
    std::string method;  // written before the EncapsulatedTimeStamp; empty: none
    std::string covered;
    int32_t result;
    bool unsupported;
  };
  const Case cases[] = {
      {"exclusive named, token over the exclusive form", stamped, Method(kExcC14n), exclusive, 0,
       false},
      {"exclusive with a prefix list, token over that form", stamped, Method(kExcC14n, "inny"),
       exclusivePrefixed, 0, false},
      {"exclusive with comments, token over that form", commented, Method(kExcC14nComments),
       exclusiveComments, 0, false},
      {"inclusive named, token over the inclusive form", stamped, Method(kC14n), inclusive, 0,
       false},
      {"inclusive with comments, token over that form", commented, Method(kC14nComments),
       inclusiveComments, 0, false},
      {"exclusive named, token over the inclusive form", stamped, Method(kExcC14n), inclusive, -5,
       false},
      {"exclusive without comments named, token over the form with them", commented,
       Method(kExcC14n), exclusiveComments, -5, false},
      {"exclusive with a prefix list named, token over the plain exclusive form", stamped,
       Method(kExcC14n, "inny"), exclusive, -5, false},
      {"none named, token over the exclusive form", stamped, "", exclusive, -5, false},
      {"none named, token over the inclusive form", stamped, "", inclusive, 0, false},
      {"Canonical XML 1.1 named, token over the inclusive form", stamped, Method(kC14n11),
       inclusive, -5, true},
      {"method without an Algorithm, token over the inclusive form", stamped,
       "<ds:CanonicalizationMethod/>", inclusive, -5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes token = m_authority->TokenOver(c.covered);
    EXPECT_NE(OpensslVerdict(token, c.covered).find("Verification: OK"), std::string::npos);
    const std::string document =
        WithTokenText(c.method.empty() ? c.base
                                       : ReplaceFirst(c.base, "<xades:EncapsulatedTimeStamp",
                                                      c.method + "<xades:EncapsulatedTimeStamp"),
                      Base64(token));
    const Verdict verdict = Judge(document, -1);
    EXPECT_EQ(verdict.result, c.result) << verdict.text;
    if (c.unsupported) {
      EXPECT_EQ(verdict.code, KZ4ER_XADES_UNSUPPORTED_ALGORITHM);
      EXPECT_NE(verdict.text.find("CanonicalizationMethod"), std::string::npos) << verdict.text;
    } else {
      EXPECT_EQ(verdict.code, KZ4ER_INTERNAL_ERROR) << verdict.text;
    }
  }
  // The method is found by its namespace, whatever prefix it is written with.
  const std::string otherPrefix = WithTokenText(
      ReplaceFirst(stamped, "<xades:EncapsulatedTimeStamp",
                   std::string("<c:CanonicalizationMethod xmlns:c=\"http://www.w3.org/2000/09/"
                               "xmldsig#\" Algorithm=\"") +
                       kExcC14n + "\"/><xades:EncapsulatedTimeStamp"),
      Base64(m_authority->TokenOver(exclusive)));
  EXPECT_EQ(Judge(otherPrefix, -1).result, 0);

  // An archive time stamp naming a method the engine does not implement is refused alike.
  const std::string archived = Archived(StampedSignature(), Url("forms-c14n-archive"));
  ASSERT_EQ(Judge(archived, 0).result, 0);
  const Verdict c14n11 =
      Judge(ReplaceFirst(archived, "<xades:EncapsulatedTimeStamp Id=\"Id-EATS",
                         Method(kC14n11) + "<xades:EncapsulatedTimeStamp Id=\"Id-EATS"),
            0);
  EXPECT_EQ(c14n11.result, -5);
  EXPECT_EQ(c14n11.code, KZ4ER_XADES_UNSUPPORTED_ALGORITHM);
  EXPECT_NE(c14n11.text.find("ArchiveTimeStamp/CanonicalizationMethod"), std::string::npos)
      << c14n11.text;
  EXPECT_NE(c14n11.text.find(kC14n11), std::string::npos) << c14n11.text;
}

// Several tokens in one SignatureTimeStamp or ArchiveTimeStamp: each must hold.
TEST_F(TimeStampForms, EveryTokenOfAContainerCounts) {
  const std::string stamped = EnvelopedStamped("forms-tokens-1");
  const std::string t1 = CanonicalSignatureValue(stamped);
  const std::string genuine = TokenTextOf(stamped);
  Bytes broken = Base64TextToBytes(genuine);
  broken.back() ^= 0x01;  // the last byte of the authority's signature
  const auto second = [&](const std::string& document, const std::string& token) {
    return ReplaceFirst(document, "</xades:EncapsulatedTimeStamp>",
                        "</xades:EncapsulatedTimeStamp><xades:EncapsulatedTimeStamp>" + token +
                            "</xades:EncapsulatedTimeStamp>");
  };

  const std::string base = StampedSignature();
  const std::string archived = Archived(base, Url("forms-tokens-3"));
  // The same archive stamp by an authority whose time-stamping purpose is not critical.
  const std::string byNoncritical =
      ArchivedByRefused(base, "signer/tsa-noncritical/", "forms-tokens-4");
  ASSERT_FALSE(archived.empty());
  ASSERT_FALSE(byNoncritical.empty());
  ASSERT_EQ(Judge(archived, 0).result, 0);
  const size_t archiveAt = archived.find("<xades:ArchiveTimeStamp");
  ASSERT_NE(archiveAt, std::string::npos);
  const std::string head = archived.substr(0, archiveAt);
  const std::string input = ArchiveInput(archived, 0);
  const Bytes archiveToken = m_authority->TokenOver(input);
  ASSERT_NE(OpensslVerdict(archiveToken, input).find("Verification: OK"), std::string::npos);

  // A token over this signature's own value alone is the value-only answer with its own code.
  struct Case {
    const char* name;
    std::string document;
    int32_t index;
    int32_t result;
  };
  const std::string ownValueToken =
      Base64(m_authority->TokenOver(CanonicalSignatureValue(archived)));
  const Case cases[] = {
      {"signature stamp: a second genuine token",
       second(stamped, Base64(m_authority->TokenOver(t1))), -1, 0},
      {"signature stamp: a token over another signature after the genuine one",
       second(stamped, TokenTextOf(archived)), -1, -5},
      {"signature stamp: a token with a broken signature after the genuine one",
       second(stamped, Base64(broken)), -1, -3},
      {"signature stamp: a token over other data in front of the genuine one",
       ReplaceFirst(stamped, "<xades:EncapsulatedTimeStamp",
                    "<xades:EncapsulatedTimeStamp>" + Base64(m_authority->TokenOver("inne")) +
                        "</xades:EncapsulatedTimeStamp><xades:EncapsulatedTimeStamp"),
       -1, -5},
      {"archive stamp: a second genuine token, first index",
       head + second(archived.substr(archiveAt), Base64(archiveToken)), 0, 0},
      {"archive stamp: a second genuine token, its own index",
       head + second(archived.substr(archiveAt), Base64(archiveToken)), 1, 0},
      {"archive stamp: a token over another signature's value after the genuine one",
       head + second(archived.substr(archiveAt), Base64(m_authority->TokenOver(t1))), 0, -5},
      {"archive stamp: the same, judged at the copied token's index",
       head + second(archived.substr(archiveAt), Base64(m_authority->TokenOver(t1))), 1, -5},
      {"archive stamp: a token over this signature's own value after the genuine one",
       head + second(archived.substr(archiveAt), ownValueToken), 0, -6},
      {"archive stamp: the same, judged at the own-value token's index",
       head + second(archived.substr(archiveAt), ownValueToken), 1, -6},
      {"archive stamp: past the last token",
       head + second(archived.substr(archiveAt), Base64(archiveToken)), 2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Verdict verdict = Judge(c.document, c.index);
    EXPECT_EQ(verdict.result, c.result) << verdict.text;
    EXPECT_EQ(verdict.code == KZ4ER_XADES_ARCHIVE_VALUE_ONLY, c.result == -6) << verdict.text;
  }

  // The readers load the token the index names; the authority check judges every token the
  // verdict covers. A second archive token by an authority whose time-stamping purpose is not
  // critical: the token and the imprint hold, the index-1 readers show its certificate, and the
  // authority check of the container fails.
  const std::string mixed =
      head + second(archived.substr(archiveAt), TokenTextOf(byNoncritical, 1));
  // The stores stand in for the signer's from here on: the documents are made.
  const std::unique_ptr<kz4test::ChainStores> stores = TrustStores();
  EXPECT_EQ(Judge(mixed, 0).result, 0);
  EXPECT_EQ(Judge(mixed, 1).result, 0);
  EXPECT_EQ(AuthorityRead(mixed, 0), kz4test::ReadFileBytes(m_pki / "tsa.der"));
  EXPECT_EQ(AuthorityRead(mixed, 1), kz4test::ReadFileBytes(m_pki / "tsa-noncritical.der"));
  for (const int32_t index : {0, 1}) {
    SCOPED_TRACE(index);
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, mixed.c_str()));
    bool valid = false;
    EXPECT_EQ(x.VerifyXadesTCertificate(0, nullptr, &valid, false, false, true, index), -1);
    EXPECT_FALSE(valid);
  }
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, archived.c_str()));
  bool valid = false;
  EXPECT_EQ(x.VerifyXadesTCertificate(0, nullptr, &valid, false, false, true, 0), 1)
      << ErrorText(x);
}

// Tokens whose certificates set carries an attribute certificate besides the authority's
// certificates: openssl cms verifies them, and so does the engine, whether the authority sends
// them (the request takes the answer) or they stand in a stored signature; the certificate read
// back is the authority's, never the attribute certificate.
TEST_F(TimeStampForms, TokensCarryingAttributeCertificatesAreRead) {
  const std::string unstamped = EnvelopedSigned();
  const std::string stamped = StampedWith(unstamped, "forms-attribute");
  ASSERT_FALSE(stamped.empty());
  const std::string t1 = CanonicalSignatureValue(stamped);
  const fs::path plain =
      m_dir.WriteFile("plain-token.der", tstest::AsText(m_authority->TokenOver(t1)));
  const std::string plainBytes = kz4test::ReadFileBytes(plain);
  const std::string reference =
      WithTokenText(stamped, Base64(Bytes(plainBytes.begin(), plainBytes.end())));
  // The plain token with an attribute certificate put in by the test.
  const auto spliced = [&](const char* choice, const char* place) {
    const fs::path out = m_dir.path() / (std::string("attribute-") + choice + place + ".der");
    signtest::RunOk({"/usr/bin/python3", KZ4_ATTRIBUTE_CERTIFICATE_TOOL, plain.string(),
                     (m_pki / "tsa.crt").string(), (m_pki / "intermediate.crt").string(),
                     (m_pki / "intermediate.key").string(), choice, place, out.string()});
    const std::string bytes = kz4test::ReadFileBytes(out);
    return WithTokenText(stamped, Base64(Bytes(bytes.begin(), bytes.end())));
  };
  struct Case {
    const char* name;
    std::string document;
    const char* choice;
    bool sameTimeAsReference;
  };
  const Case cases[] = {
      {"v2AttrCert [2] in front of the certificates", spliced("2", "first"), "2", true},
      {"v2AttrCert [2] after the certificates", spliced("2", "last"), "2", true},
      {"v1AttrCert [1] in front of the certificates", spliced("1", "first"), "1", true},
      {"the authority sends a v2AttrCert", StampedWith(unstamped, "attribute/2/forms-attribute-2"),
       "2", false},
      {"the authority sends a v1AttrCert", StampedWith(unstamped, "attribute/1/forms-attribute-1"),
       "1", false},
  };
  // The stores stand in for the signer's from here on: the documents are made.
  const std::unique_ptr<kz4test::ChainStores> stores = TrustStores();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.document.empty());
    ExpectOpensslReadsAttributeCertificate(c.document, c.choice);

    EXPECT_EQ(Judge(c.document, -1).result, 0);
    EXPECT_EQ(AuthorityRead(c.document, -1), kz4test::ReadFileBytes(m_pki / "tsa.der"));
    const std::string time = TimeRead(c.document, -1);
    EXPECT_FALSE(time.empty());
    if (c.sameTimeAsReference) {
      EXPECT_EQ(time, TimeRead(reference, -1));
    }
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.document.c_str()));
    bool valid = false;
    EXPECT_EQ(x.VerifyXadesTCertificate(0, nullptr, &valid, false, false, true, -1), 1)
        << ErrorText(x);
    EXPECT_TRUE(valid);
  }
}

// Tokens whose ESS signing-certificate attribute lists the authority's certificate first and
// then the digest of an attribute certificate, carried in the token or not, as some authorities
// sign them: the signer is matched with the first ESSCertID alone (RFC 2634 and RFC 5035, 5.4),
// by its digest in the hash the entry states and by its issuer and serial where the entry has
// them; the further ones are not required to be in the token. openssl cms is the independent
// check of each token's signature and chain. A first ESSCertID that names another certificate,
// an edited imprint and an authority outside the trusted chain stay refused.
TEST_F(TimeStampForms, SigningCertificateAttributeListingAnAttributeCertificate) {
  const std::string stamped = EnvelopedStamped("forms-ess");
  ASSERT_FALSE(stamped.empty());
  const std::string stampedText = CanonicalSignatureValue(stamped);
  const Bytes plain = m_authority->TokenOver(stampedText);
  const Bytes overOther = m_authority->TokenOver("other data");
  const fs::path plainFile = m_dir.WriteFile("ess-plain.der", tstest::AsText(plain));
  // The attribute certificate about the authority's certificate, alone, then put into a token.
  const auto attributeTool = [&](const fs::path& token, const char* place, const fs::path& out,
                                 const std::vector<std::string>& certificate) {
    std::vector<std::string> argv = {"/usr/bin/python3", KZ4_ATTRIBUTE_CERTIFICATE_TOOL,
                                     token.string(), (m_pki / "tsa.crt").string(),
                                     (m_pki / "intermediate.crt").string(),
                                     (m_pki / "intermediate.key").string(), "2", place,
                                     out.string()};
    argv.insert(argv.end(), certificate.begin(), certificate.end());
    signtest::RunOk(argv);
  };
  const fs::path attributeFile = m_dir.path() / "ess-attribute.der";
  attributeTool(plainFile, "alone", attributeFile, {});
  const std::string attributeBytes = kz4test::ReadFileBytes(attributeFile);
  const esstest::Der attribute(attributeBytes.begin(), attributeBytes.end());
  // A certificate of the test PKI, DER and read.
  struct Certificate {
    esstest::Der der;
    kz4::openssl::X509Ptr x509;
  };
  const auto certificate = [&](const std::string& name) {
    const std::string bytes = kz4test::ReadFileBytes(m_pki / (name + ".der"));
    return Certificate{esstest::Der(bytes.begin(), bytes.end()),
                       esstest::ReadCertificate(m_pki / (name + ".crt"))};
  };
  const Certificate authority = certificate("tsa");
  const Certificate intermediate = certificate("intermediate");
  const Certificate outsider = certificate("untrusted-server");
  // Issued by the authority's issuer: the authority's issuer with another serial.
  const Certificate signer = certificate("signer");
  ASSERT_TRUE(authority.x509 && intermediate.x509 && outsider.x509 && signer.x509);

  // The TSTInfo of the token signed again by the authority with the ESSCertIDs (no attribute
  // when none), and the document holding it, with the attribute certificate carried or not.
  struct Signing {
    const Bytes& over;
    bool v2;
    std::optional<std::vector<esstest::Der>> ids;
    bool carried = true;
    const char* signer = "tsa";
  };
  const auto signedToken = [&](const Signing& s) {
    const bool outside = std::string(s.signer) != "tsa";
    esstest::Der token = esstest::SignedWithEss(
        esstest::Der(s.over.begin(), s.over.end()), m_pki / (std::string(s.signer) + ".crt"),
        m_pki / (std::string(s.signer) + ".key"), outside ? fs::path() : m_pki / "chain.crt",
        s.v2, s.ids);
    EXPECT_FALSE(token.empty());
    if (s.carried) {
      const fs::path signedFile =
          m_dir.WriteFile("ess-signed.der", std::string(token.begin(), token.end()));
      const fs::path carrying = m_dir.path() / "ess-carrying.der";
      attributeTool(signedFile, "last", carrying, {attributeFile.string()});
      const std::string bytes = kz4test::ReadFileBytes(carrying);
      token.assign(bytes.begin(), bytes.end());
    }
    return token;
  };
  const auto documentOf = [&](const esstest::Der& token) {
    return WithTokenText(stamped, Base64(Bytes(token.begin(), token.end())));
  };
  const auto document = [&](const Signing& s) { return documentOf(signedToken(s)); };
  // The token with the first byte of its imprint (the SHA-1 of the stamped text) changed.
  const auto imprintEdited = [&](esstest::Der token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(stampedText.data(), stampedText.size(), digest, &length, EVP_sha1(), nullptr);
    const auto at = std::search(token.begin(), token.end(), digest, digest + length);
    EXPECT_NE(at, token.end());
    if (at != token.end()) {
      *at ^= 0x01;
    }
    return documentOf(token);
  };
  const auto own = [&](bool v2, const EVP_MD* hash = EVP_sha256()) {
    return esstest::EssCertId(authority.der, v2, authority.x509.get(), hash);
  };
  const auto other = [&](bool v2) { return esstest::EssCertId(attribute, v2); };
  const std::vector<esstest::Der> authorityThenAttribute = {own(true), other(true)};

  const struct {
    const char* name;
    std::string document;
    bool opensslVerifies;  // openssl cms: the token's signature and chain
    int32_t result;        // VerifyXadesT
    int32_t authority;     // VerifyXadesTCertificate with the chain, asked where result is 0
  } cases[] = {
      {"SigningCertificate: the authority, then the attribute certificate",
       document({plain, false, {{own(false), other(false)}}}), true, 0, 1},
      {"SigningCertificateV2: the authority, then the attribute certificate",
       document({plain, true, authorityThenAttribute}), true, 0, 1},
      {"SigningCertificate: the authority, then an attribute certificate the token lacks",
       document({plain, false, {{own(false), other(false)}}, false}), true, 0, 1},
      {"SigningCertificateV2 in SHA-512 as stated, then an attribute certificate the token lacks",
       document({plain, true, {{own(true, EVP_sha512()), other(true)}}, false}), true, 0, 1},
      // Without the attribute the token's signature with its own certificate is what is judged,
      // as before; the authority's certificate is judged by its own check.
      {"no signing-certificate attribute", document({plain, true, std::nullopt}), true, 0, 1},
      {"SigningCertificate: the attribute certificate first",
       document({plain, false, {{other(false), own(false)}}}), true, -3, 0},
      {"SigningCertificateV2: the attribute certificate first",
       document({plain, true, {{other(true), own(true)}}}), true, -3, 0},
      {"SigningCertificate: the attribute certificate alone",
       document({plain, false, {{other(false)}}}), true, -3, 0},
      {"SigningCertificate: an empty list", document({plain, false, std::vector<esstest::Der>{}}), true, -3, 0},
      // An outsider's lists: another X.509 certificate of the chain first, the authority's
      // digest with the issuer and serial of another certificate.
      {"SigningCertificateV2: the intermediate authority first, then the time-stamp authority",
       document({plain, true,
                 {{esstest::EssCertId(intermediate.der, true, intermediate.x509.get()),
                   own(true)}}}),
       true, -3, 0},
      {"SigningCertificate: the authority's digest under the intermediate's issuer and serial",
       document({plain, false,
                 {{esstest::EssCertId(authority.der, false, intermediate.x509.get()),
                   other(false)}}}),
       true, -3, 0},
      {"SigningCertificateV2: the authority's digest and issuer with another serial",
       document({plain, true,
                 {{esstest::EssCertId(authority.der, true, signer.x509.get()), other(true)}}}),
       true, -3, 0},
      {"SigningCertificateV2: SHA-512 stated over the authority's SHA-256 digest",
       document({plain, true,
                 {{esstest::EssCertId(authority.der, true, authority.x509.get(), EVP_sha256(),
                                      EVP_sha512()),
                   other(true)}}}),
       true, -3, 0},
      {"the imprint edited after signing",
       imprintEdited(signedToken({plain, true, authorityThenAttribute})), false, -3, 0},
      {"signed over other data", document({overOther, true, authorityThenAttribute}), true, -5, 0},
      // The check of the token takes the certificate it carries, as the authority's check does;
      // that one refuses a certificate outside the trusted chain.
      {"an outsider's token naming its own certificate, then the attribute certificate",
       document({plain, true,
                 {{esstest::EssCertId(outsider.der, true, outsider.x509.get()), other(true)}},
                 true, "untrusted-server"}),
       false, 0, -1},
  };
  // The stores stand in for the signer's from here on: the documents are made.
  const std::unique_ptr<kz4test::ChainStores> stores = TrustStores();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.document.empty());
    EXPECT_EQ(OpensslVerifiesToken(c.document), c.opensslVerifies);
    EXPECT_EQ(Judge(c.document, -1).result, c.result);
    if (c.result != 0) {
      continue;
    }
    EXPECT_EQ(AuthorityRead(c.document, -1),
              c.authority == 1 ? std::string(authority.der.begin(), authority.der.end())
                               : std::string(outsider.der.begin(), outsider.der.end()));
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.document.c_str()));
    bool valid = false;
    EXPECT_EQ(x.VerifyXadesTCertificate(0, nullptr, &valid, false, false, true, -1), c.authority)
        << ErrorText(x);
    EXPECT_EQ(valid, c.authority == 1);
  }
}

// XAdES 1.4.1 archive time stamps and time-stamp validation data are passed over: the XAdES
// 1.3.2 archive time stamps are counted and judged past them (each over what stands before it,
// the 1.4.1 elements included), and an index that names a 1.4.1 archive stamp is refused by the
// archive-stamp members as not judged, with the unsupported-algorithm code and a text naming
// it; a 1.4.1 stamp is never counted or read as a 1.3.2 one.
TEST_F(TimeStampForms, Xades141ElementsPassedOverAndNotJudged) {
  const std::string signature = StampedSignature();
  const std::string archived = Archived(signature, Url("forms-141"));
  ASSERT_FALSE(archived.empty());
  const std::string archive = archivetest::Block(archived, "xades:ArchiveTimeStamp");
  ASSERT_FALSE(archive.empty());
  // The same stamp moved into the 1.4.1 namespace under its own prefix, and under the XAdES
  // prefix redeclared (which a lookup by prefix alone would take for the 1.3.2 stamp).
  std::string ownPrefix = archive;
  ownPrefix =
      ReplaceFirst(ownPrefix, "<xades:ArchiveTimeStamp",
                   std::string("<xa141:ArchiveTimeStamp xmlns:xa141=\"") + kXades141 + "\"");
  ownPrefix = ReplaceFirst(ownPrefix, "</xades:ArchiveTimeStamp>", "</xa141:ArchiveTimeStamp>");
  const std::string redeclared =
      ReplaceFirst(archive, "<xades:ArchiveTimeStamp",
                   std::string("<xades:ArchiveTimeStamp xmlns:xades=\"") + kXades141 + "\"");
  const std::string validationData =
      std::string("<xa141:TimeStampValidationData xmlns:xa141=\"") + kXades141 +
      "\"><xades:CertificateValues><xades:EncapsulatedX509Certificate>" +
      BytesToBase64Text(Bytes(signtest::ReadBytes(m_pki / "tsa.der"))) +
      "</xades:EncapsulatedX509Certificate></xades:CertificateValues>"
      "</xa141:TimeStampValidationData>";
  const auto before132Stamp = [&](const std::string& element) {
    return ReplaceFirst(archived, archive, element + archive);
  };
  // 1.3.2 archive stamps made by the engine over a signature already holding a 1.4.1 element.
  const std::string stampedOverValidation = Archived(
      ReplaceFirst(signature, archivetest::kUnsignedEnd, validationData + archivetest::kUnsignedEnd),
      Url("forms-141-over-data"));
  const std::string stampedOver141Stamp = Archived(
      ReplaceFirst(signature, archivetest::kUnsignedEnd, ownPrefix + archivetest::kUnsignedEnd),
      Url("forms-141-over-stamp"));

  struct Case {
    const char* name;
    std::string document;
    int32_t form;         // GetXadesType
    int32_t judged;       // VerifyXadesT(0): 0, or -5 for a stamp over other bytes
    bool index1Is141;     // index 1 names a 1.4.1 archive stamp
    bool index0Is141;     // index 0 names a 1.4.1 archive stamp (none of 1.3.2 stands)
  };
  const Case cases[] = {
      {"1.4.1 archive stamp under its own prefix", ReplaceFirst(archived, archive, ownPrefix),
       0x12, 0, false, true},
      {"1.4.1 archive stamp under the XAdES prefix redeclared",
       ReplaceFirst(archived, archive, redeclared), 0x12, 0, false, true},
      {"validation data after a 1.3.2 archive stamp",
       ReplaceFirst(archived, archivetest::kUnsignedEnd,
                    validationData + archivetest::kUnsignedEnd),
       0x112, 0, false, false},
      {"1.3.2 archive stamp made over validation data", stampedOverValidation, 0x112, 0, false,
       false},
      {"1.3.2 archive stamp made over a 1.4.1 archive stamp", stampedOver141Stamp, 0x112, 0, true,
       false},
      // Put in front of a stamp made without it: the stamp covers it and no longer holds.
      {"validation data put in before a 1.3.2 archive stamp", before132Stamp(validationData),
       0x112, -5, false, false},
  };
  // An outsider hides the 1.3.2 archive stamp inside a 1.4.1 element: it is no longer a stamp
  // of the signature's, so nothing is judged as one.
  const std::string hidden = ReplaceFirst(
      archived, archive,
      ReplaceFirst(validationData, "</xa141:TimeStampValidationData>",
                   archive + "</xa141:TimeStampValidationData>"));
  {
    SCOPED_TRACE("the 1.3.2 archive stamp inside a 1.4.1 element");
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, hidden.c_str())) << ErrorText(x);
    EXPECT_EQ(x.GetXadesType(1, hidden.c_str(), 0), 0x12);
    EXPECT_EQ(x.VerifyXadesT(0), -2) << ErrorText(x);
  }
  const std::string authority = kz4test::ReadFileBytes(m_pki / "tsa.der");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.document.empty());
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, c.document.c_str())) << ErrorText(x);
    EXPECT_EQ(x.GetXadesType(1, c.document.c_str(), 0), c.form) << ErrorText(x);
    // The signature time stamp is judged as before.
    EXPECT_EQ(x.VerifyXadesT(-1), 0);
    const auto refused = [&](int32_t result, const char* member) {
      SCOPED_TRACE(member);
      EXPECT_EQ(result, -1);
      EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_UNSUPPORTED_ALGORITHM);
      const std::string text = ErrorText(x);
      EXPECT_NE(text.find("1.4.1 ArchiveTimeStamp"), std::string::npos) << text;
      EXPECT_NE(text.find("not judged"), std::string::npos) << text;
    };
    bool valid = false;
    if (c.index0Is141) {
      refused(x.VerifyXadesT(0), "VerifyXadesT");
      refused(x.ReadXadesTCertificate(nullptr, 0, 1, 0, false), "ReadXadesTCertificate");
      refused(x.GetDateTimeStamp(nullptr, 0, 1, 0), "GetDateTimeStamp");
      refused(x.VerifyXadesTCertificate(0, nullptr, &valid, false, false, true, 0),
              "VerifyXadesTCertificate");
      EXPECT_FALSE(valid);
      continue;
    }
    EXPECT_EQ(x.VerifyXadesT(0), c.judged) << ErrorText(x);
    EXPECT_EQ(AuthorityRead(c.document, 0), authority);
    EXPECT_FALSE(TimeRead(c.document, 0).empty());
    if (c.index1Is141) {
      refused(x.VerifyXadesT(1), "VerifyXadesT");
    } else {
      EXPECT_EQ(x.VerifyXadesT(1), -2);
    }
  }
}

}  // namespace
