/*
 * Selects a certificate in steps, each of which narrows a collection: the store, all its
 * certificates, a filter by thumbprint or private key, the dialog, and the chosen item with its
 * key. A step that yields nothing ends the selection through Fail, which keeps the step code for
 * GetStepCode. The library object comes from CertObjects and is shared by the process, while
 * m_initialized keeps what the constructor saw. The plug-in path of selectCertificate_old uses
 * neither.
 */
#include "KZ4Capicom.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "CertObjectsLoader.h"
#include "OutsideLibraries.h"
#include "Base64.h"
#include "Utf.h"

namespace kz4::legacy {
namespace {

using kz4::certobjects::Certificates;

std::u16string Utf16(const char* text) {
  return text == nullptr ? std::u16string() : kz4::text::ToUtf16Lenient(text);
}

// The length comes from the BSTR itself and not from a terminator, so embedded zero characters are
// kept.
std::u16string Utf16(kz4::win::BSTR text) {
  return text == nullptr ? std::u16string() : std::u16string(text, kz4::win::SysStringLen(text));
}

kz4::win::BSTR NewBstr(std::u16string_view text) { return kz4::win::SysAllocString(text); }

}  // namespace

// The flag is set once. An object made while the library was missing stays unavailable, even if a
// later CertObjects call succeeds.
KZ4Capicom::KZ4Capicom() : m_initialized(CertObjects() != nullptr), m_stepCode(0) {}

KZ4Capicom::~KZ4Capicom() = default;

bool KZ4Capicom::isInitialized() const { return m_initialized; }

uint32_t KZ4Capicom::GetStepCode() const { return m_stepCode; }

// Returns the failure result 0, so a caller can record the step and leave in one statement.
int32_t KZ4Capicom::Fail(uint32_t step) {
  m_stepCode = step;
  return 0;
}

// Returns 1 to go on; the callers hand any other value straight to their own caller. A missing
// library is not a step and leaves m_stepCode alone.
int32_t KZ4Capicom::OpenMyCertificates(kz4::certobjects::Library** library,
                                       std::unique_ptr<kz4::certobjects::Certificates>* all) {
  *library = CertObjects();
  if (!m_initialized || *library == nullptr) {
    return kKZ4CapicomUnavailable;
  }
  // The store object ends with this method, so the collection has to remain usable without it.
  const auto store = (*library)->OpenStore("MY");
  if (!store) {
    return Fail(kStepStoreOpen);
  }
  *all = store->AllCertificates();
  if (!*all) {
    return Fail(kStepCollection);
  }
  return 1;
}

int32_t KZ4Capicom::selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_TYPE findType,
                                      const kz4::win::Variant& criteria, const char* title,
                                      const char* prompt,
                                      kz4::certstore::CertContextPtr* context,
                                      kz4::certstore::KeyHandle* provider) try {
  kz4::certobjects::Library* library = nullptr;
  std::unique_ptr<Certificates> all;
  if (const int32_t failed = OpenMyCertificates(&library, &all); failed != 1) {
    return failed;
  }
  std::unique_ptr<Certificates> result;
  // The thumbprint search covers all certificates, also those without a private key. A missing key
  // shows only further down, and only when the caller asks for the key.
  if (findType == kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH) {
    result = all->FindBySha1(criteria.Text());
    if (!result) {
      return Fail(kStepSearch);
    }
  } else {
    const std::unique_ptr<Certificates> withKey = all->FindWithPrivateKey();
    if (!withKey) {
      return Fail(kStepSearch);
    }
    result = withKey->Select(Utf16(title), Utf16(prompt));
    if (!result) {
      return Fail(kStepDialog);
    }
  }
  // One check serves both branches: a thumbprint without a match and a dialog that returned no
  // certificate.
  if (result->Count() == 0 || !result->Item(0)) {
    return Fail(kStepNoCertificate);
  }
  // A context of its own, made from the exported bytes, independent of the store.
  auto chosen = kz4::certstore::CertContext::FromDer(result->Item(0)->Der());
  if (!chosen || context == nullptr) {
    return Fail(kStepContext);
  }
  if (provider != nullptr) {
    // The key is fetched before either output is written, so a failure here leaves both of the
    // caller's pointers as they were.
    kz4::certstore::KeyHandle key = library->PrivateKey(*chosen);
    if (!key) {
      return Fail(kStepPrivateKey);
    }
    *context = std::move(chosen);
    *provider = std::move(key);
    return 1;
  }
  *context = std::move(chosen);
  m_stepCode = kStepDone;
  return 1;
} catch (...) {
  // An exception from any step, the dialog and the key included, is reported as kStepSearch.
  return Fail(kStepSearch);
}

int32_t KZ4Capicom::selectCertificate2(kz4::win::CAPICOM_CERTIFICATE_FIND_TYPE findType,
                                       const kz4::win::Variant& criteria, kz4::win::BSTR title,
                                       kz4::win::BSTR prompt,
                                       kz4::certstore::CertContextPtr* certificate,
                                       kz4::certstore::KeyHandle* privateKey) try {
  kz4::certobjects::Library* library = nullptr;
  std::unique_ptr<Certificates> all;
  if (const int32_t failed = OpenMyCertificates(&library, &all); failed != 1) {
    return failed;
  }
  std::unique_ptr<Certificates> withKey = all->FindWithPrivateKey();
  // A null from either filter is passed along as null, so the single check of found below covers
  // all three operations.
  std::unique_ptr<Certificates> valid = withKey ? withKey->ValidOnly() : nullptr;
  std::unique_ptr<Certificates> found;
  if (valid) {
    // For any other findType the valid certificates go on unfiltered and the criteria are not
    // read.
    found = findType == kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH
                ? valid->FindBySha1(criteria.Text())
                : std::move(valid);
  }
  if (!found) {
    return Fail(kStepSearch);
  }
  // The dialog opens even after a thumbprint search, unlike in selectCertificate, where a match is
  // taken at once.
  std::unique_ptr<Certificates> chosen = found->Select(Utf16(title), Utf16(prompt));
  if (!chosen) {
    return Fail(kStepDialog);
  }
  if (chosen->Count() == 0 || !chosen->Item(0)) {
    return Fail(kStepNoCertificate);
  }
  kz4::certstore::KeyHandle key = library->PrivateKey(*chosen->Item(0));
  // Missing output pointers are reported with the same step as a missing key.
  if (!key || certificate == nullptr || privateKey == nullptr) {
    return Fail(kStepPrivateKey);
  }
  *certificate = chosen->Item(0);
  *privateKey = std::move(key);
  return 1;
} catch (...) {
  return Fail(kStepSearch);
}

int32_t KZ4Capicom::getCertContextAndCryptoProv(kz4::certstore::CertContextPtr* certificate,
                                                kz4::certstore::KeyHandle* privateKey,
                                                kz4::certstore::CertContextPtr* context,
                                                kz4::certstore::KeyHandle* provider) {
  if (!m_initialized) {
    return kKZ4CapicomUnavailable;
  }
  // Both inputs are moved into locals before any further check, so the caller's pointers give up
  // what they hold even when a later step fails. Only the return above leaves them untouched.
  kz4::certstore::CertContextPtr cert = certificate != nullptr ? std::move(*certificate) : nullptr;
  kz4::certstore::KeyHandle key = privateKey != nullptr ? std::move(*privateKey) : nullptr;
  // The context is built anew from the encoded bytes and does not share the object that was passed
  // in.
  auto copy = cert ? kz4::certstore::CertContext::FromDer(cert->Der()) : nullptr;
  if (!copy || context == nullptr) {
    return Fail(kStepContext);
  }
  if (!key || provider == nullptr) {
    return Fail(kStepPrivateKey);
  }
  *context = std::move(copy);
  *provider = std::move(key);
  return 1;
}

int32_t KZ4Capicom::showCertificate(kz4::win::BSTR certificate) try {
  kz4::certobjects::Library* library = CertObjects();
  if (!m_initialized || library == nullptr) {
    return kKZ4CapicomUnavailable;
  }
  // The text goes from UTF-16 to UTF-8 and through base64 to the DER bytes. A null string becomes
  // an empty one and is left to FromDer to judge.
  const std::vector<uint8_t> der = kz4::base64::Decode(kz4::text::ToUtf8Lenient(Utf16(certificate)));
  const auto cert = kz4::certstore::CertContext::FromDer(der);
  if (!cert || !library->Display(*cert)) {
    return kKZ4CapicomUnavailable;
  }
  return 0;
} catch (...) {
  return kKZ4CapicomUnavailable;
}

kz4::win::BSTR KZ4Capicom::base64_encode(kz4::win::BSTR text) {
  kz4::certobjects::Library* library = CertObjects();
  if (!m_initialized || library == nullptr) {
    // This is E_FAIL, 0x80004005, written as a signed decimal number: 2147500037 - 4294967296 =
    // -2147467259. The error travels as text because the method returns only a string.
    return NewBstr(u"-2147467259");
  }
  return NewBstr(library->Base64Encode(Utf16(text)));
}

kz4::win::BSTR KZ4Capicom::base64_decode(kz4::win::BSTR text) {
  kz4::certobjects::Library* library = CertObjects();
  if (!m_initialized || library == nullptr) {
    return NewBstr(u"-2147467259");
  }
  return NewBstr(library->Base64Decode(Utf16(text)));
}

// The search type, criteria and texts do not reach the plug-in, which gets only zeros and the two
// output pointers.
int32_t KZ4Capicom::selectCertificate_old(kz4::win::CAPICOM_CERTIFICATE_FIND_TYPE /*findType*/,
                                          const kz4::win::Variant& /*criteria*/,
                                          const char* /*title*/, const char* /*prompt*/,
                                          kz4::certstore::CertContextPtr* context,
                                          kz4::certstore::KeyHandle* provider) {
  void* plugin = OpenOutsideLibrary("KZ4selectcertificate.dll");
  if (plugin == nullptr) {
    return 0;
  }
  auto entry =
      reinterpret_cast<KZ4SelectCertificateOlderEntry>(::dlsym(plugin, "KZ4SelectCertificate"));
  if (entry == nullptr) {
    ::dlclose(plugin);
    return 0;
  }
  uint32_t zero = 0;
  kz4::certstore::CertContextPtr chosen;
  kz4::certstore::KeyHandle key;
  // An exception from the plug-in stops here. Whatever it had already handed out is still used,
  // and the result is 1 because the entry was called.
  try {
    entry(&zero, 0, 0, 0, &chosen, &key);
  } catch (...) {
  }
  // What the plug-in made is rebuilt here (the certificate from its bytes, the key as a new
  // owner of the same key), so that no owner made by the plug-in's code outlives it.
  if (context != nullptr && chosen) {
    *context = kz4::certstore::CertContext::FromDer(chosen->Der());
  }
  // The extra reference belongs to the new owner. With one reference at the start the count goes
  // to 2, and back to 1 when key is reset below.
  if (provider != nullptr && key && EVP_PKEY_up_ref(key.get()) == 1) {
    *provider = kz4::certstore::MakeKeyHandle(kz4::openssl::EvpPkeyPtr(key.get()));
  }
  // Both must go before the module is closed: left to the end of the scope, they would be released
  // after dlclose, when the code that releases them may be unloaded.
  chosen.reset();
  key.reset();
  ::dlclose(plugin);
  return 1;
}

int32_t KZ4Capicom::selectCertificate_test(const char* thumbprint, char* buffer, int& length) {
  // Saved first, because show overwrites length with the number of characters written.
  const int capacity = length;
  std::string text;
  // The buffer shows the listing so far after each stage, cut to the capacity.
  const auto show = [&] {
    if (buffer == nullptr || capacity <= 0) {
      length = 0;
      return;
    }
    // One place is kept for the terminator. With capacity 4 and the text "123\r\n5\r\n", three
    // characters are written, the zero goes to index 3 and length becomes 3.
    const size_t written = std::min(text.size(), static_cast<size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), written);
    buffer[written] = '\0';
    length = static_cast<int>(written);
  };
  try {
    kz4::certobjects::Library* library = CertObjects();
    if (!m_initialized || library == nullptr) {
      // The caller gets an empty string and length 0, and no step code is set.
      show();
      return 0;
    }
    // The digits mark the stages reached: 1 the library, 2 the store, 3 the collection. A failure
    // leaves the listing as last shown, so "12" means that the store opened but gave no
    // collection.
    text += "1";
    show();
    const auto store = library->OpenStore("MY");
    if (!store) {
      return Fail(kStepStoreOpen);
    }
    text += "2";
    show();
    const std::unique_ptr<Certificates> all = store->AllCertificates();
    if (!all) {
      return Fail(kStepCollection);
    }
    text += "3";
    show();
    text += "\r\n" + std::to_string(all->Count()) + "\r\n";
    show();
    const std::unique_ptr<Certificates> withKey = all->FindWithPrivateKey();
    if (!withKey) {
      return Fail(kStepSearch);
    }
    text += std::to_string(withKey->Count()) + "\r\n";
    show();
    // The walk compares each certificate with the thumbprint; the match is not listed.
    const std::unique_ptr<Certificates> match =
        withKey->FindBySha1(Utf16(thumbprint));
    (void)match;
    // With five certificates, two of them with a key, the full listing is "123\r\n5\r\n2\r\nend".
    // It ends this way whether or not the thumbprint matched.
    text += "end";
    show();
    return 1;
  } catch (...) {
    show();
    return Fail(kStepSearch);
  }
}

}  // namespace kz4::legacy
