#include "NameStrings.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

namespace kz4::certstore {
namespace {

std::string FirstEntry(X509_NAME* name, int nid) {
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) {
    return {};
  }
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0) {
    return {};
  }
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

std::string FirstAltEmail(X509* cert) {
  auto* names =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  std::string email;
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names) && email.empty(); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name->type == GEN_EMAIL) {
      const ASN1_IA5STRING* ia5 = name->d.rfc822Name;
      email.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(ia5)),
                   static_cast<size_t>(ASN1_STRING_length(ia5)));
    }
  }
  GENERAL_NAMES_free(names);
  return email;
}

}  // namespace

std::string SimpleDisplayName(const CertContext& cert) {
  X509_NAME* subject = X509_get_subject_name(cert.Certificate());
  for (const int nid :
       {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    std::string text = FirstEntry(subject, nid);
    if (!text.empty()) {
      return text;
    }
  }
  return FirstAltEmail(cert.Certificate());
}

}  // namespace kz4::certstore
