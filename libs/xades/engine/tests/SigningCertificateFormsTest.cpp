// The SigningCertificate property as other producers write it, each signature made fresh by
// xmlsec1 over a XAdES template: issuer names with values in hex DER (RFC 4514, 2.4) and types
// as OIDs, as openssl writes them; a negative serial number, as some authorities issued them;
// and XAdES 1.2.2's property, checked like 1.3.2's. xmlsec1 judges core validation, which holds
// in every row; the engine must also find that the property names the certificate signed with.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLSignatureChecksSupport.h"
#include "NamedIssuerPki.h"
#include "OtherProducerTemplates.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

namespace fs = std::filesystem;
using checkfix::CertificateNames;
using namedissuer::IssuerText;
using producerfix::XadesShape;

// A signer whose certificate has a negative serial number, issued by the test PKI's
// intermediate authority: the files <stem>.key, <stem>.crt and <stem>.der.
fs::path MakeNegativeSerialSigner(const fs::path& pki, const kz4test::TempDir& dir) {
  const fs::path stem = dir.path() / "negative-serial";
  const std::string key = stem.string() + ".key";
  const std::string request = stem.string() + ".csr";
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-subj",
       "/C=PL/O=KZ4 Test/CN=Negative Serial", "-out", request},
      {"openssl", "x509", "-req", "-in", request, "-CA", (pki / "intermediate.crt").string(),
       "-CAkey", (pki / "intermediate.key").string(), "-set_serial", "-0x1F2E3D4C5B6A", "-days",
       "30", "-out", stem.string() + ".crt"},
      {"openssl", "x509", "-in", stem.string() + ".crt", "-outform", "DER", "-out",
       stem.string() + ".der"},
  };
  for (const std::vector<std::string>& step : steps) {
    const kz4test::ProcessResult run = kz4test::RunProcess(step);
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  return stem;
}

CertificateNames WithIssuer(CertificateNames names, const std::string& issuer) {
  names.issuer = issuer;
  return names;
}

CertificateNames WithSerial(CertificateNames names, const std::string& serial) {
  names.serial = serial;
  return names;
}

TEST(SigningCertificateForms, CertificateNamedAsOtherProducersWriteIt) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const fs::path negative = MakeNegativeSerialSigner(pki, dir);
  const CertificateNames signer = checkfix::NamesOf(pki, "signer");
  const CertificateNames negativeNames = checkfix::NamesOf(pki, negative.string());
  ASSERT_TRUE(negativeNames.serial.starts_with("-")) << negativeNames.serial;

  const std::string hexIssuer = IssuerText(pki / "signer.crt", "RFC2253,dump_all,dump_der");
  const std::string oidHexIssuer =
      IssuerText(pki / "signer.crt", "RFC2253,dump_all,dump_der,oid");
  ASSERT_NE(hexIssuer.find("CN=#"), std::string::npos) << hexIssuer;
  ASSERT_NE(oidHexIssuer.find("2.5.4.3=#"), std::string::npos) << oidHexIssuer;
  // The last hex digit of the first value changed: the DER of another string.
  std::string otherHexIssuer = hexIssuer;
  const size_t firstEnd = otherHexIssuer.find(',');
  ASSERT_NE(firstEnd, std::string::npos);
  otherHexIssuer[firstEnd - 1] = otherHexIssuer[firstEnd - 1] == '1' ? '2' : '1';

  const struct {
    const char* name;
    XadesShape shape;
    CertificateNames named;  // what the SigningCertificate says
    std::string key;         // the PKI stem signed with
    uint32_t code;           // KZ4ER_OK: valid
    const char* part;        // in the engine's text
  } rows[] = {
      {"as openssl writes the names", {}, signer, "signer", KZ4ER_OK, ""},
      {"issuer values as hex DER", {}, WithIssuer(signer, hexIssuer), "signer", KZ4ER_OK, ""},
      {"issuer types as OIDs, values as hex DER", {}, WithIssuer(signer, oidHexIssuer), "signer",
       KZ4ER_OK, ""},
      {"a hex value of another string", {}, WithIssuer(signer, otherHexIssuer), "signer",
       KZ4ER_XADES_OTHER_SIGNER, "X509IssuerName"},
      {"a hex value that is no DER", {}, WithIssuer(signer, "CN=#0C,O=KZ4 Test,C=PL"), "signer",
       KZ4ER_XADES_OTHER_SIGNER, "X509IssuerName"},
      {"a negative serial number", {}, negativeNames, negative.string(), KZ4ER_OK, ""},
      {"a negative serial number without its sign", {},
       WithSerial(negativeNames, negativeNames.serial.substr(1)), negative.string(),
       KZ4ER_XADES_OTHER_SIGNER, "X509SerialNumber"},
      {"a negative serial number with leading zeros", {},
       WithSerial(negativeNames, "-00" + negativeNames.serial.substr(1)), negative.string(),
       KZ4ER_OK, ""},
      // Serial numbers an outsider writes for the signer's: only the same integer names it.
      {"the signer's serial with leading zeros", {}, WithSerial(signer, "000" + signer.serial),
       "signer", KZ4ER_OK, ""},
      {"the signer's serial negated", {}, WithSerial(signer, "-" + signer.serial), "signer",
       KZ4ER_XADES_OTHER_SIGNER, "X509SerialNumber"},
      {"the signer's serial with two minus signs", {}, WithSerial(signer, "--" + signer.serial),
       "signer", KZ4ER_XADES_OTHER_SIGNER, "X509SerialNumber"},
      {"minus zero", {}, WithSerial(signer, "-0"), "signer", KZ4ER_XADES_OTHER_SIGNER,
       "X509SerialNumber"},
      {"the signer's serial followed by forty zeros", {},
       WithSerial(signer, signer.serial + std::string(40, '0')), "signer",
       KZ4ER_XADES_OTHER_SIGNER, "X509SerialNumber"},
      {"the signer's serial in hex", {}, WithSerial(signer, "0x" + signer.serial), "signer",
       KZ4ER_XADES_OTHER_SIGNER, "X509SerialNumber"},
      {"the negative serial's digits with a plus sign", {},
       WithSerial(negativeNames, "+" + negativeNames.serial.substr(1)), negative.string(),
       KZ4ER_XADES_OTHER_SIGNER, "X509SerialNumber"},
      {"XAdES 1.2.2", {.xades122 = true}, signer, "signer", KZ4ER_OK, ""},
      {"XAdES 1.2.2 naming the signer's issuer by hex DER of another string", {.xades122 = true},
       WithIssuer(signer, otherHexIssuer), "signer", KZ4ER_XADES_OTHER_SIGNER, "X509IssuerName"},
      {"XAdES 1.2.2 with the signer's serial negated", {.xades122 = true},
       WithSerial(signer, "-" + signer.serial), "signer", KZ4ER_XADES_OTHER_SIGNER,
       "X509SerialNumber"},
      {"XAdES 1.2.2, hex issuer and negative serial", {.xades122 = true},
       WithIssuer(negativeNames, IssuerText(negative.string() + ".crt",
                                            "RFC2253,dump_all,dump_der,oid")),
       negative.string(), KZ4ER_OK, ""},
      // A signature value made with another key than that of the certificate named.
      {"XAdES 1.2.2 naming a certificate, made with another's key", {.xades122 = true}, signer,
       negative.string(), KZ4ER_XADES_OTHER_SIGNER, "CertDigest"},
      {"XAdES 1.3.2 naming a certificate, made with another's key", {}, signer,
       negative.string(), KZ4ER_XADES_OTHER_SIGNER, "CertDigest"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // xmlsec1 signs and checks core validation as it signs.
    const std::string made = checkfix::SignWithXmlsec(
        pki, dir, "named", producerfix::XadesTemplate(row.named, row.shape, ""),
        {"Object", "SignedProperties"}, row.key);
    ASSERT_FALSE(made.empty());
    const checkfix::EngineVerdict verdict = checkfix::VerifyWithEngine(made);
    EXPECT_EQ(verdict.valid, row.code == KZ4ER_OK) << verdict.text;
    EXPECT_EQ(verdict.code, row.code) << verdict.text;
    EXPECT_NE(verdict.text.find(row.part), std::string::npos) << verdict.text;
    if (row.code != KZ4ER_OK) {
      continue;
    }
    // The properties are read as XAdES: its form and signing time.
    KZ4XAdES x;
    ASSERT_TRUE(x.SetSignatureFile(1, made.c_str()));
    EXPECT_EQ(x.GetXadesType(1, made.c_str(), 0), 1);
    char time[64] = {};
    EXPECT_GT(x.GetSignTime(time, sizeof(time) - 1), 0);
    EXPECT_STREQ(time, producerfix::kSigningTime);
  }
}

// A signer under an authority whose name has a serialNumber attribute, escaped characters and
// UTF-8 letters, its own serial number negative: the SigningCertificate written with the
// serialNumber in hex DER, each file signed by xmlsec1 in the producer's form; edited copies
// name another issuer or another serial number and are signed again, so only the engine's
// comparison can refuse them.
TEST(SigningCertificateForms, IssuerSerialNumberInHexAndANegativeSerial) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const fs::path named = namedissuer::MakeNamedIssuerPki(pki, dir);
  const CertificateNames names = checkfix::NamesOf(named, "negative");
  ASSERT_EQ(names.serial, namedissuer::kNegativeSerialDecimal);
  const std::string serialNumber =
      std::string("serialNumber=") + namedissuer::kAuthoritySerialNumber;
  const size_t at = names.issuer.find(serialNumber);
  ASSERT_NE(at, std::string::npos) << names.issuer;
  const auto issuerWith = [&](const std::string& attribute) {
    return std::string(names.issuer).replace(at, serialNumber.size(), attribute);
  };
  const std::string digits = names.serial.substr(1);
  std::string oneOff = names.serial;
  oneOff.back() = oneOff.back() == '9' ? '8' : static_cast<char>(oneOff.back() + 1);

  const struct {
    const char* name;
    CertificateNames named;
    uint32_t code;
    const char* part;
  } rows[] = {
      {"serialNumber by OID in hex",
       WithIssuer(names, issuerWith("2.5.4.5=" + namedissuer::HexDerString(
                                                     0x13, namedissuer::kAuthoritySerialNumber))),
       KZ4ER_OK, ""},
      {"SERIALNUMBER in hex",
       WithIssuer(names, issuerWith("SERIALNUMBER=" + namedissuer::HexDerString(
                                                          0x13, namedissuer::kAuthoritySerialNumber))),
       KZ4ER_OK, ""},
      {"another authority's serialNumber in hex",
       WithIssuer(names, issuerWith("2.5.4.5=" + namedissuer::HexDerString(0x13, "VATPL-5250000001"))),
       KZ4ER_XADES_OTHER_SIGNER, "X509IssuerName"},
      {"the serial number's sign left out", WithSerial(names, digits), KZ4ER_XADES_OTHER_SIGNER,
       "X509SerialNumber"},
      {"the serial number one digit off", WithSerial(names, oneOff), KZ4ER_XADES_OTHER_SIGNER,
       "X509SerialNumber"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // xmlsec1 signs and checks core validation as it signs, the named authority's chain trusted.
    const std::string made = checkfix::SignWithXmlsec(
        named, dir, "named", producerfix::XadesTemplate(row.named, {}, ""),
        {"Object", "SignedProperties"}, "negative");
    ASSERT_FALSE(made.empty());
    ASSERT_NE(made.find(row.named.issuer), std::string::npos);
    const checkfix::EngineVerdict verdict = checkfix::VerifyWithEngine(made);
    EXPECT_EQ(verdict.valid, row.code == KZ4ER_OK) << verdict.text;
    EXPECT_EQ(verdict.code, row.code) << verdict.text;
    EXPECT_NE(verdict.text.find(row.part), std::string::npos) << verdict.text;
  }
}

}  // namespace

namespace {

// An authority whose name has four RDNs, none in the middle of its reversal.
constexpr char kFourRdnAuthority[] =
    "/C=NL/O=KZ4 Staat Test/OU=Domein Organisatie/CN=KZ4 Organisatie CA";

// One attribute of a name as openssl's ASN.1 generator writes it: the type's name, the string
// type and the value; joinsPrevious puts it into the RDN of the attribute before it (a
// multi-valued RDN, "+" in a name's text).
struct Attribute {
  const char* type;
  const char* stringType;
  std::string value;
  bool joinsPrevious = false;
};
using Name = std::vector<Attribute>;  // the attributes in the order written

// The authority's attributes in encoded order, with the string types openssl req gives them.
const Name kAuthorityName = {{"countryName", "PRINTABLESTRING", "NL"},
                             {"organizationName", "UTF8String", "KZ4 Staat Test"},
                             {"organizationalUnitName", "UTF8String", "Domein Organisatie"},
                             {"commonName", "UTF8String", "KZ4 Organisatie CA"}};

Name Reversed(Name name) { return {name.rbegin(), name.rend()}; }

Name Reordered(const Name& name, std::initializer_list<size_t> order) {
  Name reordered;
  for (const size_t at : order) {
    reordered.push_back(name.at(at));
  }
  return reordered;
}

// The base64 of a DER IssuerSerial (RFC 5035) that openssl's ASN.1 generator writes from the
// names (each one directoryName of GeneralNames), the decimal serial number and, when given, an
// issuerUID (RFC 5755) as hex: a producer's IssuerSerialV2 made without the engine's code. Each
// RDN is written as a SEQUENCE tagged SET implicitly, so its attributes keep the order given
// (the generator would sort a SET's).
std::string IssuerSerialByOpenssl(const kz4test::TempDir& dir, const std::vector<Name>& names,
                                  const std::string& serial, const std::string& issuerUid = {}) {
  std::string config =
      "asn1 = SEQUENCE:issuerSerial\n[issuerSerial]\nissuer = "
      "SEQUENCE:generalNames\nserial = INTEGER:" +
      serial + "\n" + (issuerUid.empty() ? "" : "uid = FORMAT:HEX,BITSTRING:" + issuerUid + "\n") +
      "[generalNames]\n";
  std::string sections;
  for (size_t n = 0; n < names.size(); ++n) {
    const std::string name = "name" + std::to_string(n);
    config += name + " = EXPLICIT:4,SEQUENCE:" + name + "\n";
    sections += "[" + name + "]\n";
    std::string attributes;
    std::string rdn;
    for (size_t a = 0; a < names[n].size(); ++a) {
      const std::string attribute = name + "attribute" + std::to_string(a);
      if (rdn.empty() || !names[n][a].joinsPrevious) {
        rdn = name + "rdn" + std::to_string(a);
        sections += rdn + " = IMPLICIT:17U,SEQUENCE:" + rdn + "set\n";
        attributes += "[" + rdn + "set]\n";
      }
      attributes += attribute + " = SEQUENCE:" + attribute + "\n";
    }
    for (size_t a = 0; a < names[n].size(); ++a) {
      const std::string attribute = name + "attribute" + std::to_string(a);
      attributes += "[" + attribute + "]\ntype = OID:" + names[n][a].type +
                    "\nvalue = " + names[n][a].stringType + ":" + names[n][a].value + "\n";
    }
    sections += attributes;
  }
  const fs::path file = dir.WriteFile("issuer-serial.cnf", config + sections);
  const fs::path der = dir.path() / "issuer-serial.der";
  const kz4test::ProcessResult made = kz4test::RunProcess(
      {"openssl", "asn1parse", "-genconf", file.string(), "-noout", "-out", der.string()});
  EXPECT_EQ(made.exitCode, 0) << made.err << config << sections;
  return checkfix::Base64OfFile(der);
}

// A SigningCertificateV2 with one Cert: the SHA-256 digest given and the IssuerSerialV2.
std::string SigningCertificateV2(const std::string& digest, const std::string& issuerSerial) {
  return "<xades:SigningCertificateV2><xades:Cert><xades:CertDigest><ds:DigestMethod "
         "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue>" +
         digest + "</ds:DigestValue></xades:CertDigest><xades:IssuerSerialV2>" + issuerSerial +
         "</xades:IssuerSerialV2></xades:Cert></xades:SigningCertificateV2>";
}

// The attribute put into the RDN of the attribute before it.
Attribute Joined(Attribute attribute) {
  attribute.joinsPrevious = true;
  return attribute;
}

// The attribute with its value written in another string type (openssl's generator's name), and
// with another value too.
Attribute Retyped(Attribute attribute, const char* stringType) {
  attribute.stringType = stringType;
  return attribute;
}
Attribute Respelled(Attribute attribute, const char* stringType, const std::string& value) {
  attribute.value = value;
  return Retyped(std::move(attribute), stringType);
}

// The claims that name the "negative" signer of a named-issuer PKI by its issuer: a
// SigningCertificateV2 whose IssuerSerialV2 openssl's generator writes from a name (with an
// issuerUID when one is given), or a SigningCertificate whose X509IssuerName is a text.
class IssuerClaims {
 public:
  IssuerClaims(const fs::path& named, const kz4test::TempDir& dir)
      : m_dir(dir),
        m_names(checkfix::NamesOf(named, "negative")),
        m_digest(checkfix::Base64Digest("-sha256",
                                        kz4test::ReadFileBytes(named / "negative.der"))) {}

  const CertificateNames& Names() const { return m_names; }
  std::string V2(const Name& issuer, const std::string& issuerUid = {}) const {
    return SigningCertificateV2(m_digest,
                                IssuerSerialByOpenssl(m_dir, {issuer}, m_names.serial, issuerUid));
  }
  std::string Text(const std::string& issuer) const {
    return checkfix::SigningCertificate(WithIssuer(m_names, issuer));
  }

 private:
  const kz4test::TempDir& m_dir;
  CertificateNames m_names;
  std::string m_digest;
};

// One claim of a table and the engine's verdict on it.
struct ClaimRow {
  const char* name;
  std::string claim;
  uint32_t code;
  const char* part;  // in the engine's text
};

// The claim in place of the SigningCertificate of a XAdES template, signed by xmlsec1 with the
// named authority's "negative" signer (xmlsec1 checks core validation as it signs): the
// engine's verdict is code, its text holding part.
void ExpectClaimVerdict(const fs::path& named, const kz4test::TempDir& dir,
                        const CertificateNames& names, const std::string& claim, uint32_t code,
                        const char* part) {
  const std::string made =
      checkfix::SignWithXmlsec(named, dir, "claim",
                               checkfix::Replace(producerfix::XadesTemplate(names, {}, ""),
                                                 checkfix::SigningCertificate(names), claim),
                               {"Object", "SignedProperties"}, "negative");
  ASSERT_FALSE(made.empty());
  const checkfix::EngineVerdict verdict = checkfix::VerifyWithEngine(made);
  EXPECT_EQ(verdict.valid, code == KZ4ER_OK) << verdict.text;
  EXPECT_EQ(verdict.code, code) << verdict.text;
  EXPECT_NE(verdict.text.find(part), std::string::npos) << verdict.text;
}

// A SigningCertificateV2 whose IssuerSerialV2 names the issuer with its RDNs in the reverse
// order, as a national land registry's XAdES-T writes it (common name first): the digest and
// the serial number decide, and only the exact reversal of the RDN sequence names the issuer
// beside the encoded order. Each signature is made by xmlsec1 in the producer's form and passes
// its core validation; the IssuerSerialV2 is written by openssl's ASN.1 generator.
TEST(SigningCertificateForms, IssuerSerialV2WithTheIssuerNameReversed) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const fs::path named = namedissuer::MakeNamedIssuerPki(pki, dir, kFourRdnAuthority);
  const CertificateNames names = checkfix::NamesOf(named, "negative");
  const std::string serial = names.serial;
  ASSERT_EQ(serial, namedissuer::kNegativeSerialDecimal);
  const auto digestOf = [&](const std::string& stem) {
    return checkfix::Base64Digest("-sha256", kz4test::ReadFileBytes(named / (stem + ".der")));
  };
  const std::string digest = digestOf("negative");
  const auto claim = [&](const std::vector<Name>& issuer, const std::string& number) {
    return SigningCertificateV2(digest, IssuerSerialByOpenssl(dir, issuer, number));
  };
  const Name reversed = Reversed(kAuthorityName);
  Name retyped = reversed;
  retyped.front().stringType =
      "PRINTABLESTRING";  // the common name, a UTF8String in the certificate
  Name recased = reversed;
  recased.front().value = "KZ4 ORGANISATIE CA";
  // The signer's own subject, reversed: C=PL, O=KZ4 Test, CN=Negative Serial.
  const Name subject = {{"commonName", "UTF8String", "Negative Serial"},
                        {"organizationName", "UTF8String", "KZ4 Test"},
                        {"countryName", "PRINTABLESTRING", "PL"}};
  std::string oneOff = serial;
  oneOff.back() = oneOff.back() == '9' ? '8' : static_cast<char>(oneOff.back() + 1);

  const ClaimRow rows[] = {
      {"the issuer in encoded order", claim({kAuthorityName}, serial), KZ4ER_OK, ""},
      {"the issuer reversed, common name first", claim({reversed}, serial), KZ4ER_OK, ""},
      {"the issuer rotated by one RDN", claim({Reordered(kAuthorityName, {1, 2, 3, 0})}, serial),
       KZ4ER_XADES_OTHER_SIGNER, "IssuerSerialV2"},
      {"the issuer reversed with its middle RDNs in encoded order",
       claim({Reordered(kAuthorityName, {3, 1, 2, 0})}, serial), KZ4ER_XADES_OTHER_SIGNER,
       "IssuerSerialV2"},
      {"the issuer reversed without its country",
       claim({Reordered(kAuthorityName, {3, 2, 1})}, serial), KZ4ER_XADES_OTHER_SIGNER,
       "IssuerSerialV2"},
      // A string type and letter case are not what names differ in (RFC 5280, 7.1).
      {"the issuer reversed, its common name in another string type", claim({retyped}, serial),
       KZ4ER_OK, ""},
      {"the issuer reversed, its common name in capitals", claim({recased}, serial), KZ4ER_OK, ""},
      {"the issuer reversed with the serial number one off", claim({reversed}, oneOff),
       KZ4ER_XADES_OTHER_SIGNER, "IssuerSerialV2"},
      {"the issuer reversed with the serial number's sign left out",
       claim({reversed}, serial.substr(1)), KZ4ER_XADES_OTHER_SIGNER, "IssuerSerialV2"},
      {"the signer's own subject reversed", claim({subject}, serial), KZ4ER_XADES_OTHER_SIGNER,
       "IssuerSerialV2"},
      {"the issuer reversed beside the issuer in encoded order",
       claim({reversed, kAuthorityName}, serial), KZ4ER_XADES_OTHER_SIGNER, "IssuerSerialV2"},
      {"the issuer reversed and the digest of another certificate",
       SigningCertificateV2(digestOf("zero"), IssuerSerialByOpenssl(dir, {reversed}, serial)),
       KZ4ER_XADES_OTHER_SIGNER, "CertDigest"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectClaimVerdict(named, dir, names, row.claim, row.code, row.part);
  }
}

// An authority whose name holds a multi-valued RDN ("+" in openssl's -subj); openssl encodes the
// RDN's SET in DER order, OU before O.
constexpr char kMultiValuedAuthority[] = "/C=PL/O=KZ4 Test+OU=Podpisy/CN=KZ4 Multi CA";

// The signer's issuer written as a name by both claims, X509IssuerName's text and
// IssuerSerialV2's DER: the attributes of its multi-valued RDN in either order, an issuerUID
// beside name and serial; a claim that splits that RDN into two or joins another to it is
// another name. Each signature is made by xmlsec1 in the producer's form and passes its core
// validation, so only the engine's comparison can refuse it.
TEST(SigningCertificateForms, AMultiValuedRdnOfTheIssuerComparedAsAName) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const fs::path named = namedissuer::MakeNamedIssuerPki(pki, dir, kMultiValuedAuthority);
  const IssuerClaims claims(named, dir);
  const CertificateNames& names = claims.Names();
  ASSERT_EQ(names.issuer, "CN=KZ4 Multi CA,O=KZ4 Test+OU=Podpisy,C=PL");
  const Attribute c{"countryName", "PRINTABLESTRING", "PL"};
  const Attribute o{"organizationName", "UTF8String", "KZ4 Test"};
  const Attribute ou{"organizationalUnitName", "UTF8String", "Podpisy"};
  const Attribute cn{"commonName", "UTF8String", "KZ4 Multi CA"};

  const ClaimRow rows[] = {
      {"text: as openssl writes it", claims.Text(names.issuer), KZ4ER_OK, ""},
      {"text: most significant first, the SET as RDN texts list it",
       claims.Text("C=PL, O=KZ4 Test+OU=Podpisy, CN=KZ4 Multi CA"), KZ4ER_OK, ""},
      {"text: least significant first, the SET in the other order",
       claims.Text("CN=KZ4 Multi CA,OU=Podpisy+O=KZ4 Test,C=PL"), KZ4ER_OK, ""},
      {"text: the RDN split into two", claims.Text("CN=KZ4 Multi CA,O=KZ4 Test,OU=Podpisy,C=PL"),
       KZ4ER_XADES_OTHER_SIGNER, "X509IssuerName"},
      {"text: the country joined to the RDN",
       claims.Text("CN=KZ4 Multi CA,O=KZ4 Test+OU=Podpisy+C=PL"), KZ4ER_XADES_OTHER_SIGNER,
       "X509IssuerName"},
      {"DER: as the certificate encodes it", claims.V2({c, ou, Joined(o), cn}), KZ4ER_OK, ""},
      {"DER: the SET in the other order", claims.V2({c, o, Joined(ou), cn}), KZ4ER_OK, ""},
      {"DER: reversed, the SET in the other order", claims.V2({cn, o, Joined(ou), c}), KZ4ER_OK,
       ""},
      {"DER: with an issuerUID", claims.V2({c, ou, Joined(o), cn}, "0A0B"), KZ4ER_OK, ""},
      {"DER: the RDN split into two", claims.V2({c, ou, o, cn}), KZ4ER_XADES_OTHER_SIGNER,
       "IssuerSerialV2"},
      {"DER: the country joined to the RDN", claims.V2({c, Joined(ou), Joined(o), cn}),
       KZ4ER_XADES_OTHER_SIGNER, "IssuerSerialV2"},
      {"DER: an attribute of the RDN left out", claims.V2({c, o, cn}), KZ4ER_XADES_OTHER_SIGNER,
       "IssuerSerialV2"},
      {"DER: an attribute of the RDN written twice", claims.V2({c, o, Joined(o), cn}),
       KZ4ER_XADES_OTHER_SIGNER, "IssuerSerialV2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectClaimVerdict(named, dir, names, row.claim, row.code, row.part);
  }
}

// An authority whose values hold Polish letters: its name in UTF8String values, the country a
// PrintableString, as openssl req -utf8 encodes them.
constexpr char kPolishAuthority[] =
    "/C=PL/O=KZ4 Test Zażółć/OU=Podpisy Kwalifikowane/CN=KZ4 Urząd CA";

// The signer's issuer spelled in the forms RFC 5280 (7.1) compares alike, by both claims: each
// string value in another string type, in capitals (Polish letters too), with its blanks
// doubled or around it, in compatibility forms, with characters RFC 4518 maps to nothing, and
// in X509IssuerName's text as hex DER of another string type. A name
// that differs in a value, in an inner blank, in a letter's mark (a dotted capital I too), in an
// attribute's type or in
// how its attributes group into RDNs, or a value that is no string, names another issuer. Each
// signature is made by xmlsec1 in the producer's form and passes its core validation, so only
// the engine's comparison can refuse it.
TEST(SigningCertificateForms, IssuerSpellingsThatNameTheSameIssuer) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::TempDir dir;
  const fs::path named = namedissuer::MakeNamedIssuerPki(pki, dir, kPolishAuthority);
  const IssuerClaims claims(named, dir);
  const CertificateNames& names = claims.Names();
  // openssl's generator reads a value as Latin-1 unless told it is UTF-8.
  constexpr char kUtf8[] = "FORMAT:UTF8,UTF8String";
  const Attribute c{"countryName", "PRINTABLESTRING", "PL"};
  const Attribute o{"organizationName", kUtf8, "KZ4 Test Zażółć"};
  const Attribute ou{"organizationalUnitName", kUtf8, "Podpisy Kwalifikowane"};
  const Attribute cn{"commonName", kUtf8, "KZ4 Urząd CA"};
  const std::string text = "CN=KZ4 Urząd CA,OU=Podpisy Kwalifikowane,O=KZ4 Test Zażółć,C=PL";
  const auto textWith = [&](const std::string& from, const std::string& to) {
    return checkfix::Replace(text, from, to);
  };

  const ClaimRow rows[] = {
      // IssuerSerialV2's DER, the RDNs in encoded order unless said.
      {"DER: as the certificate encodes it", claims.V2({c, o, ou, cn}), KZ4ER_OK, ""},
      {"DER: an ASCII value as PrintableString",
       claims.V2({c, o, Retyped(ou, "PRINTABLESTRING"), cn}), KZ4ER_OK, ""},
      {"DER: the country as UTF8String", claims.V2({Retyped(c, kUtf8), o, ou, cn}), KZ4ER_OK, ""},
      {"DER: the common name as BMPString",
       claims.V2({c, o, ou, Retyped(cn, "FORMAT:UTF8,BMPSTRING")}), KZ4ER_OK, ""},
      {"DER: every value in other letter case, Polish letters too",
       claims.V2({Respelled(c, "PRINTABLESTRING", "pl"), Respelled(o, kUtf8, "KZ4 TEST ZAŻÓŁĆ"),
                  Respelled(ou, kUtf8, "podpisy kwalifikowane"),
                  Respelled(cn, kUtf8, "KZ4 URZĄD CA")}),
       KZ4ER_OK, ""},
      {"DER: blanks doubled inside and written around",
       claims.V2({c, o, Respelled(ou, kUtf8, "  Podpisy    Kwalifikowane "),
                  Respelled(cn, kUtf8, "KZ4  Urząd  CA")}),
       KZ4ER_OK, ""},
      {"DER: reversed, a PrintableString in capitals with a doubled blank",
       claims.V2({cn, Respelled(ou, "PRINTABLESTRING", "PODPISY  KWALIFIKOWANE"), o, c}), KZ4ER_OK,
       ""},
      // RFC 4518's preparation: compatibility forms as their NFKC, characters mapped to nothing
      // left out, letters case folded (a dotted capital I folds to i and a combining dot).
      {"DER: fullwidth letters and digit",
       claims.V2({c, o, ou, Respelled(cn, kUtf8, "ＫＺ４ Urząd CA")}), KZ4ER_OK, ""},
      {"DER: a ligature, a zero-width space and a soft hyphen",
       claims.V2({c, o, Respelled(ou, kUtf8, "Pod\u200Bpisy Kwali\u00ADﬁkowane"), cn}), KZ4ER_OK,
       ""},
      {"DER: a dotted capital I for i",
       claims.V2({c, o, Respelled(ou, kUtf8, "PODPİSY KWALİFİKOWANE"), cn}),
       KZ4ER_XADES_OTHER_SIGNER, "IssuerSerialV2"},
      {"DER: another value", claims.V2({c, o, ou, Respelled(cn, kUtf8, "KZ4 Urząd CB")}),
       KZ4ER_XADES_OTHER_SIGNER, "IssuerSerialV2"},
      {"DER: an inner blank left out", claims.V2({c, o, ou, Respelled(cn, kUtf8, "KZ4Urząd CA")}),
       KZ4ER_XADES_OTHER_SIGNER, "IssuerSerialV2"},
      {"DER: a letter without its mark",
       claims.V2({c, o, ou, Respelled(cn, kUtf8, "KZ4 Urzad CA")}), KZ4ER_XADES_OTHER_SIGNER,
       "IssuerSerialV2"},
      {"DER: a value under another attribute type",
       claims.V2({c, o, Respelled(o, kUtf8, "Podpisy Kwalifikowane"), cn}),
       KZ4ER_XADES_OTHER_SIGNER, "IssuerSerialV2"},
      {"DER: the common name as an OCTET STRING of its bytes",
       claims.V2({c, o, ou, Retyped(cn, "OCTETSTRING")}), KZ4ER_XADES_OTHER_SIGNER,
       "IssuerSerialV2"},
      {"DER: two RDNs joined into one", claims.V2({c, o, Joined(ou), cn}), KZ4ER_XADES_OTHER_SIGNER,
       "IssuerSerialV2"},
      // X509IssuerName's text.
      {"text: as openssl writes it", claims.Text(names.issuer), KZ4ER_OK, ""},
      {"text: the letters plain", claims.Text(text), KZ4ER_OK, ""},
      {"text: every value in other letter case, Polish letters too",
       claims.Text("CN=KZ4 URZĄD CA,OU=podpisy kwalifikowane,O=KZ4 TEST ZAŻÓŁĆ,C=pl"), KZ4ER_OK,
       ""},
      {"text: blanks doubled inside and written around",
       claims.Text("CN=KZ4  Urząd  CA , OU=Podpisy   Kwalifikowane,O= KZ4 Test Zażółć,C=PL"),
       KZ4ER_OK, ""},
      {"text: the country as hex DER of a PrintableString",
       claims.Text(textWith("C=PL", "C=#1302504C")), KZ4ER_OK, ""},
      {"text: the country as hex DER of a UTF8String", claims.Text(textWith("C=PL", "C=#0C02504C")),
       KZ4ER_OK, ""},
      {"text: a UTF8String value as hex DER of a PrintableString in capitals",
       claims.Text(textWith("OU=Podpisy Kwalifikowane",
                            "OU=" + namedissuer::HexDerString(0x13, "PODPISY  KWALIFIKOWANE"))),
       KZ4ER_OK, ""},
      {"text: fullwidth letters and digit",
       claims.Text(textWith("KZ4 Urząd CA", "ＫＺ４ Urząd CA")), KZ4ER_OK, ""},
      {"text: a ligature, a zero-width space and a soft hyphen",
       claims.Text(textWith("Podpisy Kwalifikowane", "Pod\u200Bpisy Kwali\u00ADﬁkowane")), KZ4ER_OK,
       ""},
      {"text: fullwidth letters as hex DER of a UTF8String",
       claims.Text(
           textWith("CN=KZ4 Urząd CA", "CN=" + namedissuer::HexDerString(0x0C, "ＫＺ４ URZĄD CA"))),
       KZ4ER_OK, ""},
      {"text: a dotted capital I for i",
       claims.Text(textWith("Podpisy Kwalifikowane", "PODPİSY KWALİFİKOWANE")),
       KZ4ER_XADES_OTHER_SIGNER, "X509IssuerName"},
      {"text: the country as hex DER of the PrintableString PT",
       claims.Text(textWith("C=PL", "C=#13025054")), KZ4ER_XADES_OTHER_SIGNER, "X509IssuerName"},
      {"text: another value", claims.Text(textWith("KZ4 Urząd CA", "KZ4 Urząd CB")),
       KZ4ER_XADES_OTHER_SIGNER, "X509IssuerName"},
      {"text: an inner blank left out", claims.Text(textWith("KZ4 Urząd CA", "KZ4Urząd CA")),
       KZ4ER_XADES_OTHER_SIGNER, "X509IssuerName"},
      {"text: a letter without its mark", claims.Text(textWith("KZ4 Urząd CA", "KZ4 Urzad CA")),
       KZ4ER_XADES_OTHER_SIGNER, "X509IssuerName"},
      {"text: two values under each other's type",
       claims.Text(textWith("OU=Podpisy Kwalifikowane,O=KZ4 Test Zażółć",
                            "OU=KZ4 Test Zażółć,O=Podpisy Kwalifikowane")),
       KZ4ER_XADES_OTHER_SIGNER, "X509IssuerName"},
      {"text: two RDNs joined into one",
       claims.Text(textWith("OU=Podpisy Kwalifikowane,O=", "OU=Podpisy Kwalifikowane+O=")),
       KZ4ER_XADES_OTHER_SIGNER, "X509IssuerName"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ExpectClaimVerdict(named, dir, names, row.claim, row.code, row.part);
  }
}

}  // namespace
