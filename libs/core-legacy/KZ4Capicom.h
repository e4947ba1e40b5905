// The older certificate selection: finds or lets the user choose a certificate of the current
// user's "MY" store through the certificate-object library (libKZ4CertObjects.so, loaded by
// absolute path from this library's folder), hands out its context and its private key, shows
// certificates and encodes base64. It lives in namespace kz4::legacy so that it can sit in one
// process beside the current core's KZ4Capicom.
//
// Results are 1 (success), 0 (failure; GetStepCode tells the step) or kKZ4CapicomUnavailable
// when the certificate-object library is not there.
#pragma once

#include <cstdint>
#include <memory>

#include "Bstr.h"
#include "CapicomFindType.h"
#include "CertContext.h"
#include "KZ4CoreLegacyExport.h"
#include "KeyHandle.h"
#include "Variant.h"

namespace kz4::certobjects {
class Library;
class Certificates;
}  // namespace kz4::certobjects

namespace kz4::legacy {

// E_FAIL.
inline constexpr int32_t kKZ4CapicomUnavailable = static_cast<int32_t>(0x80004005u);

// Step codes of the selection, in step order.
inline constexpr uint32_t kStepStoreObject = 0xA0010001;
inline constexpr uint32_t kStepStoreOpen = 0xA0010002;
inline constexpr uint32_t kStepCollection = 0xA0010003;
inline constexpr uint32_t kStepSearch = 0xA0010004;
inline constexpr uint32_t kStepDialog = 0xA0010005;
inline constexpr uint32_t kStepNoCertificate = 0xA0010006;
inline constexpr uint32_t kStepContext = 0xA0010007;
inline constexpr uint32_t kStepPrivateKey = 0xA0010008;
inline constexpr uint32_t kStepDone = 0x20000000;

// The older selection plug-in's entry: a pointer to a zero word, three zeros, the caller's
// certificate pointer and key pointer; its result is not used.
extern "C" {
typedef int (*KZ4SelectCertificateOlderEntry)(uint32_t* zero, int, int, int,
                                              kz4::certstore::CertContextPtr* certificate,
                                              kz4::certstore::KeyHandle* provider);
}

class KZ4CORELEGACY_API KZ4Capicom {
 public:
  // Loads the certificate-object library (it stays loaded for the process).
  KZ4Capicom();
  ~KZ4Capicom();

  bool isInitialized() const;
  // The step code of the last selection; 0 before any.
  uint32_t GetStepCode() const;

  // findType 0: the certificate whose SHA-1 thumbprint the text criteria names, no window. Any
  // other findType: the selection dialog over the certificates with a private key (criteria
  // unused). With a provider pointer the private key is acquired too.
  int32_t selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_TYPE findType,
                            const kz4::win::Variant& criteria, const char* title,
                            const char* prompt, kz4::certstore::CertContextPtr* context,
                            kz4::certstore::KeyHandle* provider);
  // Valid certificates with a private key, searched with findType and criteria (0: SHA-1), then
  // the dialog; hands out the chosen certificate and its private key.
  int32_t selectCertificate2(kz4::win::CAPICOM_CERTIFICATE_FIND_TYPE findType,
                             const kz4::win::Variant& criteria, kz4::win::BSTR title,
                             kz4::win::BSTR prompt, kz4::certstore::CertContextPtr* certificate,
                             kz4::certstore::KeyHandle* privateKey);
  // The context and key of what selectCertificate2 handed out; releases the two it is given.
  int32_t getCertContextAndCryptoProv(kz4::certstore::CertContextPtr* certificate,
                                      kz4::certstore::KeyHandle* privateKey,
                                      kz4::certstore::CertContextPtr* context,
                                      kz4::certstore::KeyHandle* provider);
  // Shows the certificate given as base64 of its DER: 0 when shown, E_FAIL otherwise.
  int32_t showCertificate(kz4::win::BSTR certificate);
  // New strings the caller frees with SysFreeString; "-2147467259" without the library.
  kz4::win::BSTR base64_encode(kz4::win::BSTR text);
  kz4::win::BSTR base64_decode(kz4::win::BSTR text);
  // Hands the choice to the older selection plug-in; 1 when it was called, 0 when it or its
  // entry is missing.
  int32_t selectCertificate_old(kz4::win::CAPICOM_CERTIFICATE_FIND_TYPE findType,
                                const kz4::win::Variant& criteria, const char* title,
                                const char* prompt, kz4::certstore::CertContextPtr* context,
                                kz4::certstore::KeyHandle* provider);
  // A diagnostic listing of "MY" into buffer. length is the buffer's capacity in characters
  // (terminator included) on the way in and the characters written on the way out; nothing is
  // written past the capacity. 1 when the walk ended, 0 when a step failed.
  int32_t selectCertificate_test(const char* thumbprint, char* buffer, int& length);

 private:
  int32_t Fail(uint32_t step);
  // The certificate-object library and the certificates of "MY": 1, or the result to return.
  int32_t OpenMyCertificates(kz4::certobjects::Library** library,
                             std::unique_ptr<kz4::certobjects::Certificates>* all);

  bool m_initialized;
  uint32_t m_stepCode;
};

}  // namespace kz4::legacy
