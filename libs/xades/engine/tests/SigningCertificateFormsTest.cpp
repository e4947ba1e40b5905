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
