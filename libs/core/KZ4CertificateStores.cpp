// KZ4Certificate: the getters that look issuers up in the current user's stores.
#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "BoundaryGuard.h"
#include "CertContext.h"
#include "FolderStore.h"
#include "KZ4Certificate.h"
#include "OpenSslOutput.h"
#include "NameStrings.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::FolderStore;

// The encoded name is the key for FindBySubject. A failed encoding gives an empty key instead of
// an error.
std::vector<uint8_t> IssuerNameDer(const CertContext& cert) {
  return kz4::openssl::DerBytes(i2d_X509_NAME, X509_get_issuer_name(cert.Certificate()))
      .value_or(std::vector<uint8_t>());
}

// Compares names only. A self-issued certificate need not be signed with its own key, so
// GetCertuficatePath verifies the signature as well before it stops.
bool IsSelfIssued(const CertContext& cert) {
  X509* x509 = cert.Certificate();
  return X509_NAME_cmp(X509_get_subject_name(x509), X509_get_issuer_name(x509)) == 0;
}

}  // namespace

// With a null buffer only the needed size is written to *size. With a buffer *size is read as its
// capacity and left as it was, whether the text fits or not. A serial text of 16 characters needs
// 17 bytes.
bool KZ4Certificate::GetIssuerSerialNr(char* buffer, int* size) try {
  if (size == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  if (!m_certContext) {
    m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_FOUND, nullptr);
    return false;
  }
  // The first certificate of "ROOT", then of "CA", whose key verifies the held signature.
  CertContextPtr issuer;
  // "CA" is opened only when "ROOT" held no issuer, but a store that does not open fails the call
  // at once.
  for (const char* storeName : {"ROOT", "CA"}) {
    const std::unique_ptr<FolderStore> store = FolderStore::Open(storeName);
    if (!store) {
      m_error.SetLastError(KZ4ER_STORE_NOT_OPENED, nullptr);
      return false;
    }
    for (const CertContextPtr& candidate : store->Snapshot().Certificates()) {
      if (VerifyClientCertificate(candidate.get())) {
        // The pointer is copied out because the store is closed at the end of this pass, while the
        // issuer is read after the loop.
        issuer = candidate;
        break;
      }
    }
    if (issuer) {
      break;
    }
  }
  if (!issuer) {
    m_error.SetLastError(KZ4ER_NO_ISSUER_CERTIFICATE, nullptr);
    return false;
  }
  const std::string text = kz4::certstore::SerialNumberText(issuer->Certificate());
  const int needed = static_cast<int>(text.size()) + 1;
  if (buffer == nullptr) {
    *size = needed;
  } else if (*size < needed) {
    m_error.SetLastError(KZ4ER_BUFFER_TOO_SMALL, nullptr);
    return false;
  } else {
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(needed));
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetIssuerSerialNr", false);
}

// Writes the subject names from the certificate upwards, one per line. On success *size receives
// the needed size with or without a buffer: names of 30 and 20 characters give 30 + 2 + 20 + 1 =
// 53.
bool KZ4Certificate::GetCertuficatePath(char* buffer, int* size,
                                        const kz4::certstore::CertContext* context) try {
  if (size == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT, "GetCertuficatePath", __LINE__);
    return false;
  }
  const CertContext* first = ContextOrHeld(context);
  if (first == nullptr) {
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "GetCertuficatePath", __LINE__, "Certyficate not found");
    return false;
  }
  const std::unique_ptr<FolderStore> caStore = FolderStore::Open("CA");
  if (!caStore) {
    Fail(KZ4ER_INTERNAL_ERROR, "GetCertuficatePath", __LINE__);
    return false;
  }
  // Opened at the first step that "CA" cannot answer, then kept for the later steps.
  std::unique_ptr<FolderStore> rootStore;

  // Each step looks the issuer up by name in "CA", then in "ROOT", and takes the first whose key
  // verifies the current certificate's signature. The walk ends at a self-signed certificate,
  // when no issuer is found, or when an issuer comes round again (cross-signed loops).
  std::string text;
  std::vector<CertContextPtr> issuers;  // keeps the walked issuers alive
  const CertContext* walking = first;
  while (walking != nullptr) {
    const std::string name = kz4::certstore::SubjectX500Name(*walking);
    // Refusing an empty name also keeps the separator test below right, since empty text then
    // means that no name has been written yet.
    if (name.empty()) {
      Fail(KZ4ER_INTERNAL_ERROR, "GetCertuficatePath", __LINE__);
      return false;
    }
    if (!text.empty()) {
      text += "\r\n";
    }
    text += name;
    // The name comparison spares most certificates the signature check. One with equal names that
    // its own key does not verify goes on to the issuer search.
    if (IsSelfIssued(*walking) && VerifyClientCertificate(walking, walking)) {
      break;
    }

    const std::vector<uint8_t> issuerName = IssuerNameDer(*walking);
    CertContextPtr issuer;
    auto search = [&](const FolderStore& store) {
      for (const CertContextPtr& candidate : store.FindBySubject(issuerName)) {
        if (VerifyClientCertificate(walking, candidate.get())) {
          issuer = candidate;
          return;
        }
      }
    };
    search(*caStore);
    if (!issuer) {
      if (!rootStore) {
        // A "ROOT" that does not open is no error here: the walk ends and the names gathered so
        // far are returned.
        rootStore = FolderStore::Open("ROOT");
      }
      if (rootStore) {
        search(*rootStore);
      }
    }
    // A path that breaks off without a self-signed end still counts as success.
    if (!issuer) {
      break;
    }
    // Certificates are compared by their bytes, because the same one can come from two stores as
    // separate objects. The first is tested apart, as it is not in issuers. For A, B, C and then B
    // again, the walk stops with A, B and C written.
    bool seen = issuer->Der() == first->Der();
    for (const CertContextPtr& earlier : issuers) {
      seen = seen || earlier->Der() == issuer->Der();
    }
    if (seen) {
      break;
    }
    // The issuer must be stored before walking points at it, since the local pointer ends with
    // this pass.
    issuers.push_back(issuer);
    walking = issuer.get();
  }

  const int needed = static_cast<int>(text.size()) + 1;
  if (buffer != nullptr) {
    // On this failure *size keeps the caller's value; a call with a null buffer gives the needed
    // size.
    if (*size < needed) {
      Fail(KZ4ER_BUFFER_TOO_SMALL, "GetCertuficatePath", __LINE__, "Buffer too small");
      return false;
    }
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(needed));
  }
  *size = needed;
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetCertuficatePath", false);
}
