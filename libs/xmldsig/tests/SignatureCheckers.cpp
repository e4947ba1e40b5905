/*
 * Takes the signed text out of a signer and checks signatures in two ways: xmlsec1 runs as a
 * separate process on a file, and xml-security-c runs in this process on a string. Both checks
 * return an empty string for a good signature and otherwise the reason, so a test can expect an
 * empty string and still show what went wrong. Nothing is kept between calls.
 */
#include "SignatureCheckers.h"

#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xsec/dsig/DSIGSignature.hpp>
#include <xsec/enc/OpenSSL/OpenSSLCryptoX509.hpp>
#include <xsec/enc/XSECCryptoException.hpp>
#include <xsec/framework/XSECException.hpp>
#include <xsec/framework/XSECProvider.hpp>
#include <xsec/framework/XSECURIResolverXerces.hpp>

#include "RunProcess.h"
#include "TempDir.h"
#include "XmlText.h"

namespace kz4test {

using kz4::xml::ToXml;
using kz4::xml::XmlPtr;

// The first call passes no buffer and yields the length; the second fills a buffer one byte
// longer. The text is then cut to the length the second call leaves, and the minimum keeps that
// step from growing the string.
std::string SignedText(KZ4XMLDSig& signer) {
  uint32_t length = 0;
  if (!signer.GetSigned(nullptr, &length, KZ4XML_OUTPUT_RAW)) {
    ADD_FAILURE() << "no signed document, code " << std::hex << signer.GetLastError();
    return {};
  }
  std::string text(length + 1, '\0');
  EXPECT_TRUE(signer.GetSigned(reinterpret_cast<unsigned char*>(text.data()), &length,
                               KZ4XML_OUTPUT_RAW));
  text.resize(std::min<size_t>(length, text.size()));
  return text;
}

// The file needs a folder part in its path, because iterating over an empty parent path throws.
std::string XmlsecVerify(const std::filesystem::path& file, const std::filesystem::path& pki,
                         int keyInfoType) {
  std::vector<std::string> argv = {"xmlsec1", "--verify", "--id-attr:Id",
                                   "http://www.w3.org/2000/09/xmldsig#:Object"};
  if (keyInfoType == KZ4XMLDSIG_KEYINFO_X509) {
    argv.insert(argv.end(), {"--trusted-pem", (pki / "root.crt").string(), "--untrusted-pem",
                             (pki / "intermediate.crt").string()});
  } else if (keyInfoType == KZ4XMLDSIG_KEYINFO_KEYVALUE) {
    // The key is in the signature itself.
  } else {
    argv.insert(argv.end(), {"--pubkey-cert-pem", (pki / "signer.crt").string()});
  }
  // Relative references name the files beside the signed file.
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    // Each neighbouring file is mapped by its bare name, so the URI "c.txt" reads c.txt beside the
    // signed file. Subfolders are not searched.
    if (entry.is_regular_file() && entry.path() != file) {
      argv.insert(argv.end(), {"--url-map:" + entry.path().filename().string(),
                               entry.path().string()});
    }
  }
  argv.push_back(file.string());
  const ProcessResult result = RunProcess(argv);
  if (result.exitCode == 0) {
    return {};
  }
  return "xmlsec1 exit " + std::to_string(result.exitCode) + ": " + result.err + result.out;
}

std::string XmlSecurityVerify(const std::string& document, const std::filesystem::path& pki,
                              const std::filesystem::path& baseFolder) {
  try {
    xercesc::XercesDOMParser parser;
    parser.setDoNamespaces(true);
    parser.setLoadExternalDTD(false);
    const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(document.data()),
                                           document.size(), "signed");
    parser.parse(input);
    xercesc::DOMDocument* dom = parser.getDocument();
    if (parser.getErrorCount() != 0 || dom == nullptr) {
      return "does not parse";
    }
    xercesc::DOMNodeList* found = dom->getElementsByTagNameNS(
        XmlPtr(u"http://www.w3.org/2000/09/xmldsig#"), XmlPtr(u"Signature"));
    if (found->getLength() != 1) {
      return "signatures: " + std::to_string(found->getLength());
    }
    XSECProvider provider;
    DSIGSignature* signature = provider.newSignatureFromDOM(dom, found->item(0));
    XSECURIResolverXerces resolver;
    const std::u16string base = ToXml("file://" + baseFolder.string() + "/");
    resolver.setBaseURI(XmlPtr(base));
    signature->setURIResolver(&resolver);
    OpenSSLCryptoX509 x509;
    const std::string pem = ReadFileBytes(pki / "signer.crt");
    const size_t begin = pem.find("-----BEGIN CERTIFICATE-----");
    const size_t end = pem.find("-----END CERTIFICATE-----");
    // 27 is the length of the BEGIN marker, so the body is the Base64 between the two markers,
    // line breaks included.
    std::string body = pem.substr(begin + 27, end - begin - 27);
    x509.loadX509Base64Bin(body.data(), static_cast<unsigned int>(body.size()));
    // With the key set before verify, the document's KeyInfo does not decide which key is used.
    signature->setSigningKey(x509.clonePublicKey());
    signature->load();
    const bool valid = signature->verify();
    std::string why = valid ? "" : "not valid: " + kz4::xml::FromXml(signature->getErrMsgs());
    provider.releaseSignature(signature);
    return why;
  } catch (const XSECException& e) {
    return "xml-security-c: " + kz4::xml::FromXml(e.getMsg());
  } catch (const XSECCryptoException& e) {
    return std::string("xml-security-c crypto: ") + e.getMsg();
  }
}

}  // namespace kz4test
