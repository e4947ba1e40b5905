// The certificate field reader and the extension describer on certificates made by openssl.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Asn1Text.h"
#include "KZ4XMLCertificate.h"
#include "ProtocolTestSupport.h"

namespace {

using prototest::Bytes;
using prototest::MakeCertificate;
using prototest::Tool;

// openssl's subject, last RDN first, joined by "," without escaping, with our labels.
std::string OpensslSubject(const prototest::fs::path& pem) {
  // The flags dn_rev and sname give the reversed order and short labels such as CN. With utf8 and
  // -esc_msb, bytes above 0x7F stay raw, so "Urząd" comes out as UTF-8 and can be compared
  // directly.
  std::string text = Tool({"openssl", "x509", "-in", pem.string(), "-noout", "-subject", "-nameopt",
                           "sep_comma_plus,dn_rev,sname,utf8,-esc_msb"});
  text = text.substr(std::strlen("subject="));
  text = text.substr(0, text.find('\n'));
  for (const auto& [from, to] : {std::pair{"ST=", "S="}, std::pair{"emailAddress=", "E="},
                                 std::pair{"organizationIdentifier=", "OID.2.5.4.97="}}) {
    // The search goes on from the place just replaced. It ends because no new label contains the
    // old one.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, std::strlen(from), to);
    }
  }
  return text;
}

// The URIs openssl prints for an extension, in its order.
std::vector<std::string> OpensslUris(const prototest::fs::path& pem, const char* extension) {
  const std::string text =
      Tool({"openssl", "x509", "-in", pem.string(), "-noout", "-ext", extension});
  std::vector<std::string> uris;
  for (size_t at = text.find("URI:"); at != std::string::npos; at = text.find("URI:", at)) {
    // An address ends with its line. If the last line had no line end, end would be npos: substr
    // then takes the rest and the next find returns npos, which ends the loop.
    const size_t end = text.find_first_of("\r\n", at);
    uris.push_back(text.substr(at + 4, end - at - 4));
    at = end;
  }
  return uris;
}

// openssl prints the number itself, not the DER content octets, so a sign octet of 00 is missing
// here. Callers drop that octet from their side with WithoutLeadingZero before comparing.
std::string OpensslSerialHex(const prototest::fs::path& pem) {
  std::string text = Tool({"openssl", "x509", "-in", pem.string(), "-noout", "-serial"});
  text = text.substr(std::strlen("serial="));
  return text.substr(0, text.find('\n'));
}

// "v" and the number openssl prints after "Version:"; empty for a certificate without the field.
std::string OpensslVersion(const prototest::fs::path& pem) {
  const std::string text = Tool({"openssl", "x509", "-in", pem.string(), "-noout", "-text"});
  const size_t at = text.find("Version: ");
  // One digit is enough: "Version: 3 (0x2)" gives "3" and so "v3".
  const std::string number = text.substr(at + std::strlen("Version: "), 1);
  // DER leaves out the default version 1, so such a certificate has no field to read.
  return number == "1" ? "" : "v" + number;
}

std::string WithoutLeadingZero(const std::string& hex) {
  // DER puts 00 before an INTEGER whose first octet is 0x80 or more, to keep it positive. "008F01"
  // becomes "8F01"; a lone "00" has size 2 and stays as it is.
  return hex.size() > 2 && hex.rfind("00", 0) == 0 ? hex.substr(2) : hex;
}

TEST(KZ4XMLCertificate, FieldsOfMadeCertificates) {
  struct Case {
    const char* name;
    const char* subject;
    std::vector<std::string> extensions;
    // Asks MakeCertificate for a version 1 certificate, for which the version text must be empty.
    bool v1;
  };
  const Case cases[] = {
      {"plain v3", "/C=PL/O=Firma/CN=Jan Nowak", {"keyUsage=digitalSignature"}, false},
      {"v1", "/C=PL/O=Firma/CN=Stara Wersja", {}, true},
      {"organisation identifier",
       "/C=PL/organizationIdentifier=VATPL-5260001246/CN=Urząd",
       {"basicConstraints=CA:FALSE"},
       false},
      {"e-mail and state",
       "/C=PL/ST=Mazowieckie/L=Warszawa/emailAddress=jan@example.pl/CN=Jan",
       {},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row writes under the same name "c", so each gets a directory of its own.
    const kz4test::TempDir dir;
    const auto made = MakeCertificate(dir, "c", c.subject, c.extensions, c.v1);
    if (c.v1) {
      // Checks that the certificate really came out as version 1. Without this, a version 3
      // certificate would compare "v3" with "v3" below and the row would pass without testing the
      // absent field.
      ASSERT_EQ(OpensslVersion(made.pem), "");
    }
    KZ4XMLCertificate certificate(made.bytes);
    EXPECT_EQ(certificate.GetDer(), made.bytes);
    EXPECT_EQ(certificate.GetVersion(), OpensslVersion(made.pem));
    // The letter case matters here: BytesToHexText must give upper-case digits, as openssl does.
    EXPECT_EQ(WithoutLeadingZero(BytesToHexText(certificate.GetSerialNumber())),
              OpensslSerialHex(made.pem));
    EXPECT_EQ(certificate.GetSubjectName(), OpensslSubject(made.pem));
    // Self-signed: the issuer is the subject.
    EXPECT_EQ(certificate.GetIssuerName(), certificate.GetSubjectName());
    // The issuer can be read in two ways, directly as text or as an element passed to NameToText,
    // and both must agree.
    EXPECT_EQ(certificate.NameToText(certificate.GetIssuerElement()), certificate.GetIssuerName());
  }
}

TEST(KZ4XMLCertificate, MultiValuedRdnShowsItsFirstAttribute) {
  const kz4test::TempDir dir;
  // DER sorts the SET: the commonName (2.5.4.3) comes before the surname (2.5.4.4).
  const auto made = MakeCertificate(dir, "c", "/C=PL/O=Firma/CN=Jan+SN=Kot", {});
  // With both attributes shown this is "CN=Jan+SN=Kot,O=Firma,C=PL" or the same with the pair
  // swapped. After the loop it is "CN=Jan,O=Firma,C=PL".
  std::string expected = OpensslSubject(made.pem);
  // openssl shows both attributes (in either order); only the commonName must remain.
  for (const char* surname : {"SN=Kot+", "+SN=Kot"}) {
    if (const size_t at = expected.find(surname); at != std::string::npos) {
      expected.erase(at, std::strlen(surname));
    }
  }
  // Stops the test if neither spelling matched, for example because openssl labels the surname
  // differently. The comparison below would then use a wrong expected text.
  ASSERT_EQ(expected.find("Kot"), std::string::npos) << expected;
  KZ4XMLCertificate certificate(made.bytes);
  EXPECT_EQ(certificate.GetSubjectName(), expected);
}

TEST(KZ4XMLCertificate, AddressesOfMadeCertificates) {
  struct Case {
    const char* name;
    std::vector<std::string> extensions;
  };
  // The CA-issuers address stands first in one row and alone in another, so an OCSP address has to
  // be chosen by its access method and not by its position.
  const Case cases[] = {
      {"none", {}},
      {"OCSP after a CA-issuers entry",
       {"authorityInfoAccess=caIssuers;URI:http://127.0.0.1/ca.crt,OCSP;URI:http://127.0.0.1:8080/"
        "o"}},
      {"OCSP alone, two CRL addresses",
       {"authorityInfoAccess=OCSP;URI:http://127.0.0.1/ocsp",
        "crlDistributionPoints=URI:http://127.0.0.1/first.crl,URI:http://127.0.0.1/second.crl"}},
      {"CA issuers only", {"authorityInfoAccess=caIssuers;URI:http://127.0.0.1/ca.crt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kz4test::TempDir dir;
    const auto made = MakeCertificate(dir, "c", "/C=PL/CN=Adresy", c.extensions);
    KZ4XMLCertificate certificate(made.bytes);
    std::string ocsp = Tool({"openssl", "x509", "-in", made.pem.string(), "-noout", "-ocsp_uri"});
    // openssl prints one address per line and the first is compared. With no address the output is
    // empty, find gives npos and the expected text stays empty.
    ocsp = ocsp.substr(0, ocsp.find('\n'));
    EXPECT_EQ(certificate.GetOcspAddress(), ocsp);
    // The order counts too: first.crl must come before second.crl.
    EXPECT_EQ(certificate.GetCrlAddresses(), OpensslUris(made.pem, "crlDistributionPoints"));
  }
}

TEST(KZ4XMLCertificate, CriticalFlagDoesNotChangeTheExtensionValue) {
  const kz4test::TempDir dir;
  const auto critical = MakeCertificate(dir, "a", "/CN=A", {"basicConstraints=critical,CA:TRUE"});
  const auto plain = MakeCertificate(dir, "b", "/CN=B", {"basicConstraints=CA:TRUE"});
  KZ4XMLCertificate a(critical.bytes);
  KZ4XMLCertificate b(plain.bytes);
  // Two empty results would also be equal, so this makes the next comparison meaningful.
  EXPECT_FALSE(a.GetExtension("551D13").empty());
  EXPECT_EQ(a.GetExtension("551D13"), b.GetExtension("551d13"));
  EXPECT_EQ(a.GetExtension(nullptr), "");
  EXPECT_EQ(a.GetExtension("551d1f"), "");
}

TEST(KZ4XMLCertificate, EmptyAndNonDerObjectsGiveEmptyResults) {
  KZ4XMLCertificate empty;
  KZ4XMLCertificate garbage(Bytes{'n', 'o', 't', ' ', 'D', 'E', 'R'});
  // A failed SetDer reports a negative value, while the constructor has no return value to show
  // the same failure. The loop below checks that such an object still answers every call.
  EXPECT_LT(garbage.SetDer(Bytes{'x'}), 0);
  for (KZ4XMLCertificate* certificate : {&empty, &garbage}) {
    EXPECT_TRUE(certificate->GetSerialNumber().empty());
    EXPECT_EQ(certificate->GetIssuerName(), "");
    EXPECT_EQ(certificate->GetSubjectElement(), "");
    EXPECT_EQ(certificate->GetVersion(), "");
    EXPECT_EQ(certificate->GetOcspAddress(), "");
    EXPECT_TRUE(certificate->GetCrlAddresses().empty());
    std::vector<std::vector<std::string>> entries;
    // The result is 0 even when there is nothing to read, so a caller must look at the entries to
    // learn whether something was found.
    EXPECT_EQ(certificate->DescribeCertificateExtensions(entries), 0);
    EXPECT_TRUE(entries.empty());
  }
  EXPECT_TRUE(empty.GetDer().empty());
  // 0x61 is 97, so 550461 is 2.5.4.97. It has no short label and is shown as its OID, the same
  // text that OpensslSubject puts in place of organizationIdentifier.
  EXPECT_EQ(NameAttributeToText("550461"), "OID.2.5.4.97");
  EXPECT_EQ(NameAttributeToText("550403"), "CN");
}

using Entries = std::vector<std::vector<std::string>>;

// Gives the entries for a new certificate with the given extensions. It uses EXPECT because the
// ASSERT macros need a function that returns void.
Entries Describe(const kz4test::TempDir& dir, const std::vector<std::string>& extensions) {
  const auto made = MakeCertificate(dir, "d", "/CN=Opis", extensions);
  KZ4XMLCertificate certificate(made.bytes);
  Entries entries;
  EXPECT_EQ(certificate.DescribeCertificateExtensions(entries), 0);
  return entries;
}

TEST(KZ4XMLCertificate, DescribesTheFourKnownExtensions) {
  const std::string kBasic = "Podstawowe warunki ograniczające";
  // In the extended key usage rows this text fills both name positions, where the other extensions
  // have a separate second name.
  const std::string kEku = "Użycie klucza rozszerzonego";
  struct Case {
    const char* name;
    std::vector<std::string> extensions;
    // One inner list for each described extension: OID, Polish name, second name, then the value
    // in hex and its details where the row has them. A non-critical basicConstraints has an empty
    // value, while a non-critical policy ends after the second name.
    Entries expected;
  };
  // The hex values are plain DER. 30060101ff020100 is a SEQUENCE of six bytes with BOOLEAN true
  // and path length 0. CA:FALSE is the default, which DER leaves out, so 3000 remains. In 030206c0
  // six bits are unused and c0 sets bits 0 and 1, digitalSignature and nonRepudiation. In
  // 0303078080 the second flag byte sets bit 8, decipherOnly, and then no labels are expected. Two
  // extended purposes likewise give the value without labels.
  const Case cases[] = {
      {"CA, path length 0",
       {"basicConstraints=critical,CA:TRUE,pathlen:0"},
       {{"2.5.29.19", kBasic, "basicConstraints", "30060101ff020100", "UC", "00"}}},
      {"not critical",
       {"basicConstraints=CA:TRUE"},
       {{"2.5.29.19", kBasic, "basicConstraints", ""}}},
      {"end entity",
       {"basicConstraints=critical,CA:FALSE"},
       {{"2.5.29.19", kBasic, "basicConstraints", "3000", "", ""}}},
      {"key usage",
       {"keyUsage=digitalSignature,nonRepudiation"},
       {{"2.5.29.15", "Użycie klucza", "keyusage", "030206c0", "digitalSignature",
         "klucz do realizacji podpisu elektronicznego", "nonRepudiation",
         "klucz związany z realizacją usług niezaprzeczalych"}}},
      {"key usage of two flag bytes",
       {"keyUsage=digitalSignature,decipherOnly"},
       {{"2.5.29.15", "Użycie klucza", "keyusage", "0303078080"}}},
      {"time stamping",
       {"extendedKeyUsage=critical,timeStamping"},
       {{"2.5.29.37", kEku, kEku, "300a06082b06010505070308", "Sygnatura czasowa",
         "Sygnatura czasowa", "1.3.6.1.5.5.7.3.8"}}},
      {"code signing is labelled by its own purpose",
       {"extendedKeyUsage=critical,codeSigning"},
       {{"2.5.29.37", kEku, kEku, "300a06082b06010505070303", "1.3.6.1.5.5.7.3.3",
         "1.3.6.1.5.5.7.3.3", "1.3.6.1.5.5.7.3.3"}}},
      {"two purposes",
       {"extendedKeyUsage=critical,timeStamping,codeSigning"},
       {{"2.5.29.37", kEku, kEku, "301406082b0601050507030806082b06010505070303"}}},
      {"policy with qualifiers not critical",
       {"certificatePolicies=1.2.3.4"},
       {{"2.5.29.32", "Zasady certyfikatu", "certificatePolicies"}}},
      {"critical policy without qualifiers",
       {"certificatePolicies=critical,1.2.3.4"},
       {{"2.5.29.32", "Zasady certyfikatu", "certificatePolicies", "3007300506032a0304"}}},
      {"other extensions give nothing",
       {"subjectAltName=DNS:example.pl", "crlDistributionPoints=URI:http://127.0.0.1/a.crl"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const kz4test::TempDir dir;
    // Whole lists are compared, so order, count and empty texts all matter.
    EXPECT_EQ(Describe(dir, c.extensions), c.expected);
  }
}

TEST(KZ4XMLCertificate, DescribesPolicyQualifiers) {
  const kz4test::TempDir dir;
  // The qualifiers need sections of their own, so the extension comes from a configuration file.
  // It is marked critical because the table above expects just three texts for a non-critical
  // policy.
  const prototest::fs::path config = dir.WriteFile("policy.cnf", R"([req]
distinguished_name = dn
x509_extensions = ext
[dn]
[ext]
certificatePolicies = critical,@policy
[policy]
policyIdentifier = 1.2.3.4
CPS.1 = "http://127.0.0.1/cps"
userNotice.1 = @notice
[notice]
explicitText = "UTF8:Polityka testowa"
)");
  const prototest::fs::path key = dir.path() / "p.key";
  const prototest::fs::path pem = dir.path() / "p.pem";
  Tool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
        key.string()});
  // The dn section is empty because -subj supplies the name.
  Tool({"openssl", "req", "-x509", "-new", "-key", key.string(), "-subj", "/CN=Polityka", "-days",
        "1", "-config", config.string(), "-out", pem.string()});
  // The DER arrives as process output in a string. It can contain zero bytes, so it is copied by
  // iterators and not as a C string.
  const std::string der = Tool({"openssl", "x509", "-in", pem.string(), "-outform", "DER"});
  KZ4XMLCertificate certificate(Bytes(der.begin(), der.end()));
  Entries entries;
  certificate.DescribeCertificateExtensions(entries);
  ASSERT_EQ(entries.size(), 1u);
  // After the four leading texts come pairs of qualifier OID in hex and its text. 2b06010505070201
  // is 1.3.6.1.5.5.7.2.1, the CPS address, and the one ending in 02 is the user notice.
  const std::vector<std::string> expected = {
      "2.5.29.32",           "Zasady certyfikatu",
      "certificatePolicies", certificate.GetExtension("551d20"),
      "2b06010505070201",    "http://127.0.0.1/cps",
      "2b06010505070202",    "Polityka testowa"};
  // The expected value comes from the same class, so at least it must not be empty.
  EXPECT_FALSE(expected[3].empty());
  EXPECT_EQ(entries[0], expected);
}

}  // namespace
