// The fields of one X.509 certificate that the signature library needs, read by slash paths
// from the certificate's ASN.1-as-XML form: serial number, names, version, extension values,
// the OCSP responder and CRL addresses, and descriptions of four well-known extensions.
#pragma once

#include <string>
#include <vector>

#include "KZ4XMLObject.h"

class KZ4XMLCertificate : public KZ4XMLObject {
 public:
  KZ4XMLCertificate();
  // Keeps the bytes and loads them; a load failure shows as empty results of the readers.
  explicit KZ4XMLCertificate(std::vector<unsigned char> der);
  ~KZ4XMLCertificate() override;

  // 1 loaded, negative when the bytes are not DER; the kept certificate bytes do not change.
  int SetDer(const std::vector<unsigned char>& der);
  // The bytes given to the constructor (empty for an object built empty).
  std::vector<unsigned char> GetDer() const;

  // Content octets of the serial number INTEGER exactly as encoded (a leading 00 kept).
  std::vector<unsigned char> GetSerialNumber();
  // Compact XML text of the issuer or subject Name element.
  std::string GetIssuerElement();
  std::string GetSubjectElement();
  // "label=value" pairs from the last RDN to the first, joined by "," without escaping.
  std::string GetIssuerName();
  std::string GetSubjectName();
  // The same text for the XML of a Name from elsewhere; empty for an empty text.
  std::string NameToText(std::string nameXml);
  // "v1", "v2", "v3"; empty when the certificate has no explicit version field.
  std::string GetVersion();
  // Hex text of the extension's value (its OCTET STRING content); oidHex in either case.
  std::string GetExtension(const char* oidHex);
  // The URI of the first OCSP access description of the authority information access.
  // This and the CRL addresses are empty where a CertificateAddressRule refuses the certificate.
  std::string GetOcspAddress();
  // URIs of the CRL distribution points' full names, in document order.
  std::vector<std::string> GetCrlAddresses();

  // Appends one entry (a list of texts) per basic constraints, certificate policies, key usage
  // and extended key usage extension, in the certificate's order. Always 0.
  int DescribeCertificateExtensions(std::vector<std::vector<std::string>>& entries);

 private:
  std::string NameText(const std::string& nameXml);

  std::vector<unsigned char> m_der;
};

// The short label of a name attribute type given as lower-case hex ("550403" gives "CN"); any
// other type gives "OID." and its dotted form.
std::string NameAttributeToText(const std::string& oidHex);

// A hex text as an unsigned 32-bit number; false (and 0) unless the whole text is read.
bool ParseHexNumber(std::string text, uint32_t* number);
