/*
 * Finds the web addresses a DER certificate gives for its CRL and its OCSP responder. Both lookups
 * parse the bytes, decode one extension and return the first entry WebUri accepts. The result is
 * empty when the certificate does not parse, the extension is absent or no entry is a web address.
 */
#include "CertificateAddresses.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>

#include "OpenSslOwned.h"

namespace {

using kz4::openssl::X509Ptr;

// d2i_X509 moves p past what it read, so p short of the end means trailing bytes, and the whole
// input is refused.
X509Ptr Parse(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (certificate && p != der.data() + der.size()) {
    certificate.reset();
  }
  return certificate;
}

// The text of a URI general name that is a web address, else empty.
std::string WebUri(const GENERAL_NAME* name) {
  if (name == nullptr || name->type != GEN_URI) {
    return {};
  }
  const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
  // Built with the explicit length, as stopping at the first NUL would hide it from the check
  // below.
  const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                         static_cast<size_t>(ASN1_STRING_length(uri)));
  // An address with a NUL inside is not what it shows.
  if (text.find('\0') != std::string::npos || !IsWebAddress(text)) {
    return {};
  }
  return text;
}

// Only the text is lowered, so the prefix must be passed in lower case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

bool IsWebAddress(const std::string& address) {
  return (StartsWithNoCase(address, "http://") && address.size() > 7) ||
         (StartsWithNoCase(address, "https://") && address.size() > 8);
}

std::string CrlAddressOfCertificate(const std::vector<uint8_t>& certificateDer) {
  const X509Ptr certificate = Parse(certificateDer);
  if (!certificate) {
    return {};
  }
  auto* points = static_cast<CRL_DIST_POINTS*>(
      X509_get_ext_d2i(certificate.get(), NID_crl_distribution_points, nullptr, nullptr));
  std::string address;
  for (int i = 0; points != nullptr && address.empty() && i < sk_DIST_POINT_num(points); ++i) {
    const DIST_POINT* point = sk_DIST_POINT_value(points, i);
    // Type 0 is a full name; the other form is relative to the issuer's name and holds no URI.
    if (point->distpoint == nullptr || point->distpoint->type != 0) {
      continue;
    }
    const GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int k = 0; address.empty() && k < sk_GENERAL_NAME_num(names); ++k) {
      address = WebUri(sk_GENERAL_NAME_value(names, k));
    }
  }
  // The decoded extension is owned here; the address is a copy and outlives it, and freeing null
  // does nothing.
  CRL_DIST_POINTS_free(points);
  return address;
}

std::string OcspAddressOfCertificate(const std::vector<uint8_t>& certificateDer) {
  const X509Ptr certificate = Parse(certificateDer);
  if (!certificate) {
    return {};
  }
  auto* access = static_cast<AUTHORITY_INFO_ACCESS*>(
      X509_get_ext_d2i(certificate.get(), NID_info_access, nullptr, nullptr));
  std::string address;
  for (int i = 0; access != nullptr && address.empty() && i < sk_ACCESS_DESCRIPTION_num(access);
       ++i) {
    const ACCESS_DESCRIPTION* description = sk_ACCESS_DESCRIPTION_value(access, i);
    // Other access methods, such as the issuer's certificate location, are passed over.
    if (OBJ_obj2nid(description->method) == NID_ad_OCSP) {
      address = WebUri(description->location);
    }
  }
  AUTHORITY_INFO_ACCESS_free(access);
  return address;
}
