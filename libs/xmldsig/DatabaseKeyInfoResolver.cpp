/*
 * Walks the KeyInfo items of a signature and returns the first public key that a database
 * certificate yields. Each key name goes through LookUpCertificate and then
 * PublicKeyOfCertificate, and a miss in either moves the walk on.
 */
#include "DatabaseKeyInfoResolver.h"

#include <xsec/dsig/DSIGKeyInfoList.hpp>
#include <xsec/dsig/DSIGKeyInfoName.hpp>

#include "CertificateKey.h"

namespace {

// Keeps null apart from "": an empty password counts as set and passes Complete(), a null one does
// not.
std::optional<std::string> Copy(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

}  // namespace

DatabaseKeyInfoResolver::DatabaseKeyInfoResolver(const char* connection, const char* user,
                                                 const char* password) {
  Set(connection, user, password);
}

void DatabaseKeyInfoResolver::Set(const char* connection, const char* user,
                                  const char* password) {
  m_setting = {Copy(connection), Copy(user), Copy(password)};
}

XSECKeyInfoResolver* DatabaseKeyInfoResolver::clone() const {
  // Built with nothing set and then given the whole setting, so unset texts stay unset in the
  // copy.
  auto* copy = new DatabaseKeyInfoResolver(nullptr, nullptr, nullptr);
  copy->m_setting = m_setting;
  return copy;
}

XSECCryptoKey* DatabaseKeyInfoResolver::resolveKey(const DSIGKeyInfoList* list) const {
  if (list == nullptr || list->isEmpty()) {
    return nullptr;
  }
  for (DSIGKeyInfoList::size_type i = 0; i < list->getSize(); ++i) {
    const DSIGKeyInfo* item = list->item(i);
    if (item == nullptr || item->getKeyInfoType() != DSIGKeyInfo::KEYINFO_NAME ||
        !m_setting.Complete()) {
      continue;
    }
    // The cast relies on the type test above, which let only KEYINFO_NAME items through.
    const auto* name = static_cast<const DSIGKeyInfoName*>(item);
    const kz4::xmldsig::CertificateLookup lookup = kz4::xmldsig::LookUpCertificate(
        m_setting, kz4::xmldsig::KeyNameForLookup(name->getKeyName()));
    if (lookup.outcome != kz4::xmldsig::LookupOutcome::kFound) {
      continue;
    }
    // A certificate that was found but cannot be read gives null here, and the next key name is
    // tried.
    if (XSECCryptoKey* key = kz4::xmldsig::PublicKeyOfCertificate(lookup.certificate)) {
      return key;
    }
  }
  return nullptr;
}
