/*
 * Finds the web address of a certificate's CRL or of its OCSP responder. Both lookups decode the
 * certificate, take one extension from it and walk its entries until WebUri accepts an address,
 * with IsWebAddress as the shared filter. An empty string covers every other outcome: unreadable
 * certificate, extension absent, or no http or https address in it.
 */
#include "CertificateAddresses.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>

#include "OpenSslOwned.h"

namespace {

using kz4::openssl::X509Ptr;
using DistPointsPtr = kz4::openssl::Owned<CRL_DIST_POINTS, CRL_DIST_POINTS_free>;
using InfoAccessPtr = kz4::openssl::Owned<AUTHORITY_INFO_ACCESS, AUTHORITY_INFO_ACCESS_free>;

X509Ptr Parse(const std::vector<uint8_t>& der) {
  return kz4::openssl::DecodeWholeDer<X509, X509_free>(d2i_X509, der.data(), der.size());
}

// The text of a URI general name that is a web address, else empty.
std::string WebUri(const GENERAL_NAME* name) {
  if (name == nullptr || name->type != GEN_URI) {
    return {};
  }
  const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
  const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                         static_cast<size_t>(ASN1_STRING_length(uri)));
  // An address with a NUL inside is not what it shows.
  if (text.find('\0') != std::string::npos || !IsWebAddress(text)) {
    return {};
  }
  return text;
}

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
  const DistPointsPtr points(static_cast<CRL_DIST_POINTS*>(
      X509_get_ext_d2i(certificate.get(), NID_crl_distribution_points, nullptr, nullptr)));
  std::string address;
  // points is null when the extension is absent, so it is tested before the count is read. The
  // first accepted address ends both loops.
  for (int i = 0; points && address.empty() && i < sk_DIST_POINT_num(points.get()); ++i) {
    const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
    // Type 0 is the full name form, the one that holds general names. The other form is a name
    // relative to the CRL issuer, and reading fullname from it would misread the union.
    if (point->distpoint == nullptr || point->distpoint->type != 0) {
      continue;
    }
    const GENERAL_NAMES* names = point->distpoint->name.fullname;
    for (int k = 0; address.empty() && k < sk_GENERAL_NAME_num(names); ++k) {
      address = WebUri(sk_GENERAL_NAME_value(names, k));
    }
  }
  return address;
}

std::string OcspAddressOfCertificate(const std::vector<uint8_t>& certificateDer) {
  const X509Ptr certificate = Parse(certificateDer);
  if (!certificate) {
    return {};
  }
  const InfoAccessPtr access(static_cast<AUTHORITY_INFO_ACCESS*>(
      X509_get_ext_d2i(certificate.get(), NID_info_access, nullptr, nullptr)));
  std::string address;
  for (int i = 0; access && address.empty() && i < sk_ACCESS_DESCRIPTION_num(access.get());
       ++i) {
    const ACCESS_DESCRIPTION* description = sk_ACCESS_DESCRIPTION_value(access.get(), i);
    // The extension also lists other access methods, such as the issuer's certificate, whose
    // addresses must not be taken for a responder.
    if (OBJ_obj2nid(description->method) == NID_ad_OCSP) {
      address = WebUri(description->location);
    }
  }
  return address;
}
