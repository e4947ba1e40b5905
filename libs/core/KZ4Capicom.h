// Choosing the signing certificate and opening its private key. A caller names the certificate
// by the hexadecimal text of its thumbprint, or hands in a certificate it already holds, and
// may ask for the certificate's private key too. What a call yields belongs to the caller at
// once; the object holds nothing between calls.
//
// On Linux the "provider handle" is an owning key handle (kz4::certstore::KeyHandle) over the
// PKCS#8 key that the certificate's key-container property names in the "MY" store. The key
// mode is recorded as callers set it but changes nothing here: one OpenSSL key signs with SHA-1,
// SHA-256 and SHA-512 alike, so there is no second provider to re-open the container under.
#pragma once

#include <cstdint>
#include <string>

#include "CapicomFindType.h"
#include "CertContext.h"
#include "KZ4CoreExport.h"
#include "KeyHandle.h"
#include "KeyStore.h"
#include "Variant.h"

// The selection plug-in: its file, looked for only beside KZ4Core, and its entry point, which
// takes the thumbprint text (or null) and stores the chosen certificate; negative on failure.
inline constexpr const char* kKZ4SelectionPluginFile = "libKZ4selectcertificate.so";
extern "C" {
typedef int (*KZ4SelectCertificateEntry)(const char16_t* findValue,
                                         kz4::certstore::CertContextPtr* certificate);
}

// Texts of the outcomes of KZ4Capicom::selectCertificate.
inline constexpr const char* kKZ4CapicomNotSelected = "SIGN - certificate not selected";
inline constexpr const char* kKZ4CapicomSha1Error = "SIGN - selectCertificate SHA1 error";
inline constexpr const char* kKZ4CapicomNoCertificate = "SIGN - error certificate selected";
inline constexpr const char* kKZ4CapicomKeyError = "SIGN - select private key error";
inline constexpr const char* kKZ4CapicomKeyErrorCatch = "SIGN - select private key error (catch)";

// The data members are public and in this order because callers read the outcome from them and
// set the key mode directly.
class KZ4CORE_API KZ4Capicom {
 public:
  KZ4Capicom();
  ~KZ4Capicom();
  KZ4Capicom(const KZ4Capicom& other);
  KZ4Capicom& operator=(const KZ4Capicom& other);

  // Always true in this library.
  bool isInitialized() const;

  // Returns 1 on success, 0 on failure; m_errorCode and m_errorText tell which outcome.
  // - findType: ignored (callers pass CAPICOM_CERTIFICATE_FIND_SHA1_HASH with a thumbprint and
  //   CAPICOM_CERTIFICATE_FIND_KEY_USAGE for the window).
  // - findValue: a non-empty text is the thumbprint (case, blanks and colons do not matter);
  //   anything else asks for the chooser window, which needs a QApplication on the calling
  //   thread; without one that path fails with 0xA0010006.
  // - title: only whether it is null or empty counts (it picks the failure text); prompt: unused.
  // - certificate: required. When it points to an empty context the certificate is selected and
  //   stored there (the caller owns it, also when the key step then fails); when it already
  //   holds one, that certificate is used for the key.
  // - provider: may be null, then no key is acquired; otherwise it receives the private key.
  // - anyCertificate: 0 matches only certificates with a private key, any other value all.
  // - decode: makes a store certificate's key of its key file's bytes (read on every call, so
  //   that a key removed or replaced is noticed); a caller that keeps the key it decoded last
  //   hands in its own, empty is the key store's decoding.
  long selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_TYPE findType,
                         const kz4::win::Variant& findValue, const char* title, const char* prompt,
                         kz4::certstore::CertContextPtr* certificate,
                         kz4::certstore::KeyHandle* provider, int anyCertificate,
                         const kz4::certstore::KeyStore::KeyDecoding& decode = {});

  // The same contract without the any-certificate flag, the choice made by the outside selection
  // plug-in (libKZ4selectcertificate.so, loaded only from this library's own folder) instead of
  // the chooser window. Sets neither m_errorCode nor m_errorText. Returns 1 or 0.
  long selectCertificate2(kz4::win::CAPICOM_CERTIFICATE_FIND_TYPE findType,
                          const kz4::win::Variant& findValue, const char* title, const char* prompt,
                          kz4::certstore::CertContextPtr* certificate,
                          kz4::certstore::KeyHandle* provider);

  bool m_initialized;
  uint32_t m_reserved;      // left untouched by every member; copied with the object
  std::string m_errorText;  // empty after success
  uint32_t m_errorCode;     // KZ4ER_OK, KZ4ER_CERTIFICATE_SELECTION or KZ4ER_PRIVATE_KEY
  // Callers store their signature hash code here (0 SHA-1, 1 SHA-256, 3 SHA-512). Recorded
  // only: the key handed out signs with every hash, so no second provider is opened.
  int32_t m_keyMode;

 private:
  long Fail(uint32_t code, const char* text);
};
