/*
 * Builds a certificate from a recipe in memory and, as a separate step, files it in a named store
 * with its key. The build is one chain of OpenSSL calls that stops at the first failure, so a
 * half-made certificate is never encoded. The caller passes the resulting DER and key on to the
 * store step.
 */
#include "MadeCertificates.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "CertContext.h"
#include "FolderStore.h"
#include "KeyStore.h"

namespace frametest {

namespace {

bool AddSubject(X509_NAME* name, const CertificateRecipe& recipe) {
  for (const auto& [field, value] : recipe.subject) {
    // Position -1 with set 0 appends each part as its own RDN, which keeps the recipe's order.
    if (X509_NAME_add_entry_by_txt(name, field.c_str(), V_ASN1_UTF8STRING,
                                   reinterpret_cast<const unsigned char*>(value.data()),
                                   static_cast<int>(value.size()), -1, 0) != 1) {
      return false;
    }
  }
  return true;
}

bool AddExtensions(X509* cert, const CertificateRecipe& recipe) {
  X509V3_CTX context;
  // The certificate is both issuer and subject here, so key identifier extensions need its public
  // key set beforehand.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  for (const auto& [name, value] : recipe.extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf(nullptr, &context, name.c_str(), value.c_str());
    const bool added = extension != nullptr && X509_add_ext(cert, extension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed on success too; freeing null does nothing.
    X509_EXTENSION_free(extension);
    if (!added) {
      return false;
    }
  }
  return true;
}

}  // namespace

MadeCertificate MakeCertificate(const CertificateRecipe& recipe) {
  MadeCertificate made{{}, kz4::openssl::EvpPkeyPtr(EVP_EC_gen("P-256"))};
  kz4::openssl::X509Ptr cert(X509_new());
  static long serial = 1;
  // Version 2 means X.509 v3, which extensions require. The issuer copies the finished subject,
  // and signing comes last because it covers every other field.
  const bool ok = made.key && cert && X509_set_version(cert.get(), 2) == 1 &&
                  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial) == 1 &&
                  AddSubject(X509_get_subject_name(cert.get()), recipe) &&
                  X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1 &&
                  X509_gmtime_adj(X509_getm_notBefore(cert.get()), recipe.notBeforeSeconds) &&
                  X509_gmtime_adj(X509_getm_notAfter(cert.get()), recipe.notAfterSeconds) &&
                  X509_set_pubkey(cert.get(), made.key.get()) == 1 &&
                  AddExtensions(cert.get(), recipe) &&
                  X509_sign(cert.get(), made.key.get(), EVP_sha256()) > 0;
  unsigned char* der = nullptr;
  const int length = ok ? i2d_X509(cert.get(), &der) : 0;
  EXPECT_GT(length, 0) << "the certificate could not be made";
  // On failure the DER stays empty, though the key may still be set.
  if (length > 0) {
    made.der.assign(der, der + length);
  }
  OPENSSL_free(der);
  return made;
}

bool PlaceInStore(const std::string& storeName, const std::vector<uint8_t>& der, EVP_PKEY* key) {
  const auto store = kz4::certstore::FolderStore::Open(storeName);
  const auto cert = kz4::certstore::CertContext::FromDer(der);
  if (!store || !cert ||
      store->AddCertificate(cert, nullptr) != kz4::certstore::StoreResult::Ok) {
    return false;
  }
  if (key == nullptr) {
    return true;
  }
  const std::string container = kz4::certstore::KeyStore::NewContainerName();
  // A failure here returns false but leaves the certificate in the store.
  return kz4::certstore::KeyStore::Save(container, key) &&
         store->SetProperty(*cert, kz4::certstore::CertProperty::KeyContainer, container) ==
             kz4::certstore::StoreResult::Ok;
}

}  // namespace frametest
