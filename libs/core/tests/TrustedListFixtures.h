// Trusted lists in the ETSI TS 119 612 shape, signed with xmlsec1 by a list operator of the
// test's own: shared by the core's and the engine's trusted-list tests.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "RunProcess.h"
#include "TempDir.h"
#include "TestCertificates.h"

namespace tslfix {

namespace fs = std::filesystem;

// The issuer name as openssl writes it in encoded order (RFC 2253 escaping, no blanks).
inline std::string IssuerNameByOpenSsl(const fs::path& der) {
  const std::string out = kz4test::OpenSsl({"x509", "-inform", "DER", "-in", der.string(), "-noout",
                                            "-issuer", "-nameopt", "sep_comma_plus,esc_2253"});
  const size_t start = out.find('=') + 1;
  return out.substr(start, out.find('\n') - start);
}

inline constexpr char kQualifiedCaType[] = "http://uri.etsi.org/TrstSvc/Svctype/CA/QC";
inline constexpr char kCaType[] = "http://uri.etsi.org/TrstSvc/Svctype/CA/PKC";
inline constexpr char kTimeStampType[] = "http://uri.etsi.org/TrstSvc/Svctype/TSA/QTST";
inline constexpr char kOcspType[] = "http://uri.etsi.org/TrstSvc/Svctype/Certstatus/OCSP/QC";
inline constexpr char kGranted[] = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted";
inline constexpr char kWithdrawn[] = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/withdrawn";

// One status of a service: its type, its status and since when ("YYYY-MM-DDThh:mm:ssZ").
struct ServiceStatus {
  std::string type = kQualifiedCaType;
  std::string status = kGranted;
  std::string since = "2016-07-01T00:00:00Z";
};

inline std::string StatusElements(const ServiceStatus& status) {
  return "<tsl:ServiceTypeIdentifier>" + status.type + "</tsl:ServiceTypeIdentifier>\n" +
         "<tsl:ServiceStatus>" + status.status + "</tsl:ServiceStatus>\n" +
         "<tsl:StatusStartingTime>" + status.since + "</tsl:StatusStartingTime>\n";
}

// One service whose digital identity is the name (when given) and the certificate text, with its
// current status and the earlier ones of its history (the latest first).
inline std::string Service(const std::string& name, const std::string& certificate,
                           const ServiceStatus& current = {},
                           const std::vector<ServiceStatus>& history = {}) {
  std::string text =
      "<tsl:TrustServiceProvider><tsl:TSPServices><tsl:TSPService>"
      "<tsl:ServiceInformation>\n" + StatusElements(current) + "<tsl:ServiceDigitalIdentity>\n";
  if (!name.empty()) {
    text +=
        "<tsl:DigitalId><tsl:X509SubjectName>" + name + "</tsl:X509SubjectName></tsl:DigitalId>\n";
  }
  text += "<tsl:DigitalId><tsl:X509Certificate>" + certificate +
          "</tsl:X509Certificate></tsl:DigitalId>\n"
          "</tsl:ServiceDigitalIdentity></tsl:ServiceInformation>";
  if (!history.empty()) {
    text += "<tsl:ServiceHistory>";
    for (const ServiceStatus& earlier : history) {
      text += "<tsl:ServiceHistoryInstance>" + StatusElements(earlier) +
              "</tsl:ServiceHistoryInstance>";
    }
    text += "</tsl:ServiceHistory>";
  }
  text += "</tsl:TSPService></tsl:TSPServices></tsl:TrustServiceProvider>\n";
  return text;
}

inline constexpr char kSignatureTemplate[] =
    "<ds:Signature><ds:SignedInfo>"
    "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
    "<ds:Reference URI=\"\"><ds:Transforms>"
    "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
    "</ds:Transforms>"
    "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
    "<ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/>"
    "<ds:KeyInfo><ds:X509Data/></ds:KeyInfo></ds:Signature>\n";

// A list's NextUpdate element, `days` from now (negative: past).
inline std::string NextUpdate(long days) {
  const std::time_t at = std::time(nullptr) + days * 86400;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&at));
  return std::string("<tsl:NextUpdate><tsl:dateTime>") + text + "</tsl:dateTime></tsl:NextUpdate>\n";
}

// A list document: scheme information (with scheme; a next update 30 days ahead unless the
// scheme names one), the services, and a signature template.
inline std::string ListDocument(const std::string& scheme, const std::string& services) {
  const std::string next = scheme.find("NextUpdate>") == std::string::npos ? NextUpdate(30) : "";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<tsl:TrustServiceStatusList xmlns:tsl=\"http://uri.etsi.org/02231/v2#\" "
         "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
         "TSLTag=\"http://uri.etsi.org/19612/TSLTag\">\n"
         "<tsl:SchemeInformation><tsl:TSLVersionIdentifier>5</tsl:TSLVersionIdentifier>\n" +
         scheme + next + "</tsl:SchemeInformation>\n<tsl:TrustServiceProviderList>\n" + services +
         "</tsl:TrustServiceProviderList>\n" + kSignatureTemplate +
         "</tsl:TrustServiceStatusList>\n";
}

// A list operator: an RSA key and a self-signed certificate, and xmlsec1 signing with them.
class ListSigner {
 public:
  explicit ListSigner(const std::string& name) {
    kz4test::OpenSsl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                      (m_dir.path() / "key.pem").string(), "-subj", "/C=PL/CN=" + name, "-days",
                      "30", "-out", cert().string()});
  }
  fs::path cert() const { return m_dir.path() / "cert.pem"; }
  std::string Sign(const std::string& document) const {
    const fs::path in = m_dir.WriteFile("list.tmpl.xml", document);
    const fs::path out = m_dir.path() / "list.xml";
    const kz4test::ProcessResult result =
        kz4test::RunProcess({"xmlsec1", "--sign", "--privkey-pem",
                             (m_dir.path() / "key.pem").string() + "," + cert().string(),
                             "--output", out.string(), in.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return kz4test::ReadFileBytes(out);
  }

 private:
  kz4test::TempDir m_dir;
};

}  // namespace tslfix
