/*
 * Judges a certificate with nothing but the validation data handed in: it finds an issuer among
 * the carried certificates, then reads the carried CRLs and OCSP answers for a given moment. Each
 * check takes that moment as a parameter and does not read the clock, so one judgement should use
 * the same moment throughout. The issuer found by the first step is what the CRL and chain checks
 * expect. Verdicts are small numbers in which 0 means that nothing carried could decide.
 */
#include "OfflineCertificateCheck.h"

#include <algorithm>
#include <memory>

#include "CertContext.h"
#include "CertificateOnHold.h"
#include "CrlCoverage.h"
#include "FolderStore.h"
#include "KZ4Certificate.h"
#include "RevocationTimes.h"

namespace {

using kz4::openssl::X509CrlPtr;
using kz4::openssl::X509Ptr;

// With a null output pointer OpenSSL allocates the encoding itself, so it is copied and then
// released with OPENSSL_free. An encoding failure gives an empty vector.
std::vector<unsigned char> NameBytes(const X509_NAME* name) {
  unsigned char* out = nullptr;
  const int length = i2d_X509_NAME(name, &out);
  if (length <= 0) {
    return {};
  }
  std::vector<unsigned char> bytes(out, out + length);
  OPENSSL_free(out);
  return bytes;
}

// The parser stops at the end of the structure it reads, so the pointer is compared with the end
// of the buffer: a CRL followed by extra bytes counts as unreadable and gives null.
X509CrlPtr ParseCrl(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  X509CrlPtr crl(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
  if (crl && p != der.data() + der.size()) {
    crl.reset();
  }
  return crl;
}

// X509_verify gives 0 for a wrong signature and a negative value on an error, hence the comparison
// with 1. The key belongs to the issuer and is not freed here.
bool SignedBy(const X509* certificate, const X509* issuer) {
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  return key != nullptr && X509_verify(const_cast<X509*>(certificate), key) == 1;
}

bool CrlCurrent(const X509_CRL* crl, std::time_t moment) {
  const std::optional<RevocationWindow> window = CrlWindow(crl);
  return window && window->InForceAt(moment);
}

}  // namespace

X509Ptr ParseCertificate(const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  X509Ptr certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (certificate && p != der.data() + der.size()) {
    certificate.reset();
  }
  return certificate;
}

// X509_cmp_time takes a pointer to a non-const time, which is why the moment is copied first.
bool WithinValidity(const X509* certificate, std::time_t moment) {
  std::time_t at = moment;
  return X509_cmp_time(X509_get0_notBefore(certificate), &at) <= 0 &&
         X509_cmp_time(X509_get0_notAfter(certificate), &at) >= 0;
}

// The cheap comparisons of name and validity come before the signature check, so a key is only
// used on a certificate that already fits. Unreadable items are passed over.
X509Ptr FirstCandidateIssuer(const X509* certificate,
                             const std::vector<ValidationDataItem>& certificates,
                             std::time_t moment) {
  const std::vector<unsigned char> issuerName = NameBytes(X509_get_issuer_name(certificate));
  for (const ValidationDataItem& item : certificates) {
    X509Ptr candidate = ParseCertificate(item.der);
    if (candidate && !issuerName.empty() &&
        NameBytes(X509_get_subject_name(candidate.get())) == issuerName &&
        WithinValidity(candidate.get(), moment) && SignedBy(certificate, candidate.get())) {
      return candidate;
    }
  }
  return nullptr;
}

int CrlVerdict(const X509* certificate, const X509* issuer,
               const std::vector<ValidationDataItem>& crls, std::time_t moment, size_t* outCrl) {
  const std::vector<unsigned char> issuerSubject = NameBytes(X509_get_subject_name(issuer));
  EVP_PKEY* key = X509_get0_pubkey(issuer);
  const auto ofIssuer = [&](const X509_CRL* crl) {
    return key != nullptr && NameBytes(X509_CRL_get_issuer(crl)) == issuerSubject &&
           X509_CRL_verify(const_cast<X509_CRL*>(crl), key) == 1;
  };
  // One entry for each input, null for an unreadable one, so that an index here is also the
  // position in crls that outCrl reports. The vector owns the lists; deltas only points into them.
  std::vector<X509CrlPtr> parsed;
  // Delta lists are gathered in a pass of their own because one may stand after the list it
  // completes.
  std::vector<X509_CRL*> deltas;
  for (const ValidationDataItem& item : crls) {
    parsed.push_back(ParseCrl(item.der));
    if (parsed.back() && kz4::certstore::IsDeltaCrl(parsed.back().get()) && ofIssuer(parsed.back().get())) {
      deltas.push_back(parsed.back().get());
    }
  }
  for (size_t k = 0; k < parsed.size(); ++k) {
    X509_CRL* crl = parsed[k].get();
    if (crl == nullptr || !ofIssuer(crl) || !CrlCurrent(crl, moment)) {
      continue;
    }
    // X.509 reads the list's scope: a list that does not speak for the certificate is passed by.
    const kz4::certstore::CrlJudgement judgement = kz4::certstore::JudgeCrl(
        const_cast<X509*>(certificate), const_cast<X509*>(issuer), crl, deltas, moment);
    if (judgement.says == kz4::certstore::CrlSays::kNotCovering) {
      continue;
    }
    // Set only once a list has decided; with the verdict 0 the caller's value stays untouched.
    if (outCrl != nullptr) {
      *outCrl = k;
    }
    if (judgement.says == kz4::certstore::CrlSays::kNotListed) {
      return 1;
    }
    // On hold needs every listing to say so: one listing with a hold and another with a final
    // revocation give 3.
    const bool onHold = std::all_of(judgement.listing.begin(), judgement.listing.end(),
                                    [&](const X509_CRL* listing) { return IsCertificateOnHold(certificate, listing); });
    // all_of is true for an empty range, so without the second test a revocation with no listing
    // would pass as on hold.
    return onHold && !judgement.listing.empty() ? 2 : 3;
  }
  return 0;
}

// The first answer that speaks is kept as settled, but the loop goes on, since a later one may
// report a revocation. With the moment 100, a revocation at 200 gives 1 with its time kept, and
// one at 90 gives 3 at once.
OcspVerdict CarriedOcspVerdict(const std::vector<size_t>& answers,
                               const std::vector<ValidationDataItem>& ocsps, std::time_t moment) {
  OcspVerdict settled;
  for (const size_t k : answers) {
    // A position beyond the list is treated like an unreadable answer and tells nothing.
    const std::optional<OcspEntry> entry =
        k < ocsps.size() ? ReadOcspEntry(ocsps[k].der) : std::nullopt;
    const OcspWord word = entry ? OcspWordAt(*entry, moment) : OcspWord::Nothing;
    // A revocation without a time counts as already in force.
    if (word == OcspWord::Revoked && !(entry->revokedAt && *entry->revokedAt > moment)) {
      // A revocation stays: no other answer about the certificate undoes it.
      return {3, k, entry->revokedAt};
    }
    if (word != OcspWord::Nothing && settled.verdict == 0) {
      settled = {1, k, word == OcspWord::Revoked ? entry->revokedAt : std::nullopt};
    }
  }
  return settled;
}

std::vector<size_t> EndedCrls(size_t position, const std::vector<ValidationDataItem>& crls,
                              std::time_t moment) {
  std::vector<size_t> ended;
  for (size_t k = 0; k < crls.size(); ++k) {
    // The kind field is compared with the certificate's position, so only lists placed at that
    // certificate are looked at; one without a readable window is not reported.
    const std::optional<RevocationWindow> window =
        crls[k].kind == static_cast<int32_t>(position) ? CrlWindow(crls[k].der) : std::nullopt;
    if (window && !window->SpeaksFor(moment)) {
      ended.push_back(k);
    }
  }
  return ended;
}

bool ChainsToAnchor(const X509* issuer, const std::vector<ValidationDataItem>& certificates,
                    std::time_t moment) {
  // The issuer's own path is X.509's to judge; to issue at all it must also be a CA.
  const auto context = kz4::certstore::CertContext::FromX509(issuer);
  const std::optional<kz4::win::FileTime> time = kz4::win::FileTimeFromUnix(moment);
  // X509_check_ca has other non-zero answers for certificates that merely resemble a CA, such as
  // self-signed version 1 ones; only 1, a CA by its basic constraints, is accepted.
  if (!context || !time || X509_check_ca(const_cast<X509*>(issuer)) != 1) {
    return false;
  }
  KZ4Certificate held(context->Der().data(), static_cast<uint32_t>(context->Der().size()));
  std::vector<std::vector<unsigned char>> carried;
  for (const ValidationDataItem& item : certificates) {
    carried.push_back(item.der);
  }
  // The carried certificates must be offered before the path is asked for, or they could not serve
  // as links in it.
  held.OfferIntermediates(carried);
  return held.PathReachesAnchor(*time);
}
