/*
 * Answers two questions about the chain above a certificate: which self-signed root outside "ROOT"
 * it ends at, and whether it reaches "ROOT" with all checks passed. The first is a walk done here,
 * one issuer per step, matching only names and signatures. The second hands the stores and carried
 * certificates to BuildCertificatePath together with the current time. Both open the two stores
 * anew at each call and give the negative answer, empty or false, when one does not open.
 */
#include "UntrustedRoot.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <ctime>
#include <memory>
#include <span>

#include "CertContext.h"
#include "CertificatePath.h"
#include "FolderStore.h"

namespace kz4::certstore {
namespace {

// A chain longer than this is taken as a loop.
constexpr int kMaxChainLength = 16;

// The first call only measures. The second writes and moves the pointer it is given past the end,
// hence the separate `out`.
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

// Checks the signature alone, no dates or extensions. X509_verify can also return a negative value
// on error, so only 1 counts. The key is borrowed from the issuer and must not be freed.
bool SignedBy(const CertContext& certificate, const CertContext& issuer) {
  EVP_PKEY* key = X509_get0_pubkey(issuer.Certificate());
  return key != nullptr && X509_verify(certificate.Certificate(), key) == 1;
}

// The certificate of the store whose key signed `certificate`; null when none.
CertContextPtr IssuerIn(const FolderStore& store, const CertContext& certificate) {
  // Several certificates may share a subject, for example a CA renewed with a new key, so each is
  // tried until one key fits.
  for (const CertContextPtr& candidate :
       store.FindBySubject(NameDer(X509_get_issuer_name(certificate.Certificate())))) {
    if (SignedBy(certificate, *candidate)) {
      return candidate;
    }
  }
  return nullptr;
}

// The certificate among `carried` whose key signed `certificate`; null when none.
CertContextPtr IssuerAmong(const std::vector<CertContextPtr>& carried, const CertContext& certificate) {
  const std::vector<uint8_t> issuer = NameDer(X509_get_issuer_name(certificate.Certificate()));
  for (const CertContextPtr& candidate : carried) {
    // The names are compared first, so the costlier signature check runs only for candidates that
    // could be the issuer.
    if (NameDer(X509_get_subject_name(candidate->Certificate())) == issuer && SignedBy(certificate, *candidate)) {
      return candidate;
    }
  }
  return nullptr;
}

std::vector<CertContextPtr> Contexts(const std::vector<std::vector<uint8_t>>& ders) {
  std::vector<CertContextPtr> contexts;
  for (const std::vector<uint8_t>& der : ders) {
    if (CertContextPtr context = CertContext::FromDer(der)) {
      contexts.push_back(std::move(context));
    }
  }
  return contexts;
}

bool Holds(const FolderStore& store, const CertContext& certificate) {
  std::array<uint8_t, 20> sha1{};
  unsigned int length = 0;
  return X509_digest(certificate.Certificate(), EVP_sha1(), sha1.data(), &length) == 1 &&
         length == sha1.size() && store.FindBySha1(sha1) != nullptr;
}

// The self-signed certificate "ROOT" does not hold that the chain ends at; empty when it ends at
// a certificate of "ROOT", breaks off, loops or cannot be read. Taken as they are: this names a
// root, it judges nothing (the certification path does).
std::vector<uint8_t> UntrustedRootAbove(const std::vector<uint8_t>& certificate,
                                        const std::vector<std::vector<uint8_t>>& carriedDer) {
  const std::unique_ptr<FolderStore> ca = FolderStore::Open("CA");
  const std::unique_ptr<FolderStore> root = FolderStore::Open("ROOT");
  CertContextPtr walking = CertContext::FromDer(certificate);
  const std::vector<CertContextPtr> carried = Contexts(carriedDer);
  if (!ca || !root || !walking) {
    return {};
  }
  for (int level = 0; level < kMaxChainLength; ++level) {
    if (Holds(*root, *walking)) {
      return {};
    }
    // Equal names are not enough: a CA changing its key may issue a certificate to its own name
    // signed with the old key. Only one that its own key verifies ends the chain.
    const bool selfSigned = NameDer(X509_get_subject_name(walking->Certificate())) ==
                                NameDer(X509_get_issuer_name(walking->Certificate())) &&
                            SignedBy(*walking, *walking);
    if (selfSigned) {
      return walking->Der();
    }
    // Asked before "CA", so an issuer held in both stores ends the walk as trusted and no root is
    // named.
    if (IssuerIn(*root, *walking)) {
      return {};
    }
    CertContextPtr issuer = IssuerIn(*ca, *walking);
    // Carried certificates are tried only when "CA" has no issuer; null from both means the chain
    // breaks off.
    walking = issuer ? std::move(issuer) : IssuerAmong(carried, *walking);
    if (!walking) {
      return {};
    }
  }
  return {};
}

}  // namespace

std::vector<uint8_t> UntrustedRootOf(const std::vector<uint8_t>& certificate,
                                     const std::vector<std::vector<uint8_t>>& carried) {
  return UntrustedRootAbove(certificate, carried);
}

bool ReachesTrustedRoot(std::span<const uint8_t> certificate,
                        const std::vector<std::vector<uint8_t>>& carried) {
  const std::unique_ptr<FolderStore> ca = FolderStore::Open("CA");
  const std::unique_ptr<FolderStore> root = FolderStore::Open("ROOT");
  const CertContextPtr leaf = CertContext::FromDer(certificate);
  if (!ca || !root || !leaf) {
    return false;
  }
  std::vector<CertContextPtr> intermediates;
  for (const std::vector<uint8_t>& der : carried) {
    if (CertContextPtr offered = CertContext::FromDer(der)) {
      intermediates.push_back(std::move(offered));
    }
  }
  // The snapshots are passed by address, so `ca` and `root` must live until the path is built.
  // Only "ROOT" supplies anchors.
  return BuildCertificatePath(leaf, {.anchorStores = {&root->Snapshot()},
                                     .anchors = {},
                                     .intermediateStores = {&ca->Snapshot()},
                                     .intermediates = intermediates,
                                     .at = std::time(nullptr)})
      .Trusted();
}

}  // namespace kz4::certstore
