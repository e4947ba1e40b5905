// The KeyInfo resolver used while a certificate database is set: each KeyName of the signature,
// in order, is looked up in the database, and the public key of the first certificate found
// verifies the signature. Other KeyInfo items are passed over, and a lookup that fails moves on
// to the next item, so a failing database leaves the signature without a key.
#pragma once

#include <xsec/enc/XSECKeyInfoResolver.hpp>

#include "CertificateLookup.h"
#include "KZ4XMLDSigExport.h"

class KZ4XMLDSIG_API DatabaseKeyInfoResolver : public XSECKeyInfoResolver {
 public:
  DatabaseKeyInfoResolver(const char* connection, const char* user, const char* password);

  XSECCryptoKey* resolveKey(const DSIGKeyInfoList* list) const override;
  XSECKeyInfoResolver* clone() const override;
  // Replaces the three texts (a null one is unset).
  void Set(const char* connection, const char* user, const char* password);

 private:
  kz4::xmldsig::DatabaseSetting m_setting;
};
