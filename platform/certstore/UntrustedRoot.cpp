#include "UntrustedRoot.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <ctime>
#include <memory>
#include <span>

#include "CertContext.h"
#include "CertificateTimes.h"
#include "FolderStore.h"

namespace kz4::certstore {
namespace {

// A chain longer than this is taken as a loop.
constexpr int kMaxChainLength = 16;

std::vector<uint8_t> NameDer(const X509_NAME* name) {
  const int length = i2d_X509_NAME(name, nullptr);
  if (length <= 0) {
    return {};
  }
  std::vector<uint8_t> der(static_cast<size_t>(length));
  unsigned char* out = der.data();
  i2d_X509_NAME(name, &out);
  return der;
}

bool SignedBy(const CertContext& certificate, const CertContext& issuer) {
  EVP_PKEY* key = X509_get0_pubkey(issuer.Certificate());
  return key != nullptr && X509_verify(certificate.Certificate(), key) == 1;
}

// Whether a walk takes the certificates on its way as they are, or judges each one now.
enum class Judging { kNone, kNow };

// A certificate the walk may pass: within its dates now, as the verification judges them.
bool InDates(const CertContext& certificate, Judging judging) {
  return judging == Judging::kNone ||
         ValidityAt(certificate.Certificate(), std::time(nullptr)) == TimeValidity::Valid;
}

// An issuer the walk may take: a CA (basicConstraints cA, and keyCertSign in its keyUsage where
// it has one) within its dates. Another certificate's key proves nothing about what it signed.
bool MayIssue(const CertContext& issuer, Judging judging) {
  return judging == Judging::kNone ||
         (X509_check_ca(const_cast<X509*>(issuer.Certificate())) == 1 && InDates(issuer, judging));
}

// The certificate of the store whose key signed `certificate` and that may issue it; null when
// none. Of two (a root and its renewal under one name and key) the one that may issue is taken.
CertContextPtr IssuerIn(const FolderStore& store, const CertContext& certificate, Judging judging) {
  for (const CertContextPtr& candidate : store.FindBySubject(NameDer(X509_get_issuer_name(certificate.Certificate())))) {
    if (SignedBy(certificate, *candidate) && MayIssue(*candidate, judging)) {
      return candidate;
    }
  }
  return nullptr;
}

bool Holds(const FolderStore& store, const CertContext& certificate) {
  std::array<uint8_t, 20> sha1{};
  unsigned int length = 0;
  return X509_digest(certificate.Certificate(), EVP_sha1(), sha1.data(), &length) == 1 &&
         length == sha1.size() && store.FindBySha1(sha1) != nullptr;
}

// Where the chain of a certificate ends: at a certificate of "ROOT" (trusted), at a
// self-signed one "ROOT" does not hold (untrustedRoot set), or nowhere (broken off, unreadable,
// a loop).
struct ChainEnd {
  bool trusted = false;
  std::vector<uint8_t> untrustedRoot;
};

// Judged now, a certificate out of its dates or an issuer that is no CA breaks the chain off
// where it stands, as it does for the verification and `openssl verify`.
ChainEnd WalkToRoot(std::span<const uint8_t> certificate, Judging judging) {
  const std::unique_ptr<FolderStore> ca = FolderStore::Open("CA");
  const std::unique_ptr<FolderStore> root = FolderStore::Open("ROOT");
  CertContextPtr walking = CertContext::FromDer(certificate);
  if (!ca || !root || !walking) {
    return {};
  }
  for (int level = 0; level < kMaxChainLength; ++level) {
    if (!InDates(*walking, judging)) {
      return {};
    }
    if (Holds(*root, *walking)) {
      return {.trusted = true, .untrustedRoot = {}};
    }
    const bool selfSigned = NameDer(X509_get_subject_name(walking->Certificate())) ==
                                NameDer(X509_get_issuer_name(walking->Certificate())) &&
                            SignedBy(*walking, *walking);
    if (selfSigned) {
      return {.trusted = false, .untrustedRoot = walking->Der()};
    }
    if (IssuerIn(*root, *walking, judging)) {
      return {.trusted = true, .untrustedRoot = {}};
    }
    walking = IssuerIn(*ca, *walking, judging);
    if (!walking) {
      return {};
    }
  }
  return {};
}

}  // namespace

std::vector<uint8_t> UntrustedRootOf(const std::vector<uint8_t>& certificate) {
  return WalkToRoot(certificate, Judging::kNone).untrustedRoot;
}

bool ReachesTrustedRoot(std::span<const uint8_t> certificate) {
  return WalkToRoot(certificate, Judging::kNow).trusted;
}

}  // namespace kz4::certstore
