// What one revocation list of a certificate's issuer says of the certificate, with the list's
// scope read as X.509 reads it (RFC 5280 6.3.3, OpenSSL's X509_verify_cert with
// X509_V_FLAG_CRL_CHECK, its extended CRL support and delta lists): an issuing distribution point for CA or end-entity certificates only,
// for attribute certificates, for some reasons only or naming another distribution point than
// the certificate's, and a delta list without its base, do not speak for the certificate.
#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <span>
#include <vector>

namespace kz4::certstore {

enum class CrlSays {
  // The list does not speak for the certificate: outside its scope, a delta list alone, not in
  // force at the time, not signed by the issuer, or with a critical extension not understood.
  kNotCovering,
  kNotListed,  // complete for the certificate, and it is not listed
  kListed,     // the certificate is listed in it (or in a delta list of it), revoked or on hold
};

struct CrlJudgement {
  CrlSays says = CrlSays::kNotCovering;
  // When listed: the lists (the one judged, the delta lists used) that list the certificate, for
  // the reading of their reasons.
  std::vector<X509_CRL*> listing;
};

// `crl` judged for `certificate` issued by `issuer` at `at`, with the delta lists of `deltas`
// (other lists are ignored; OpenSSL takes a delta list of this base that is in force). Only the
// list's judgement is made: the certificate's path, dates and purpose are its caller's.
CrlJudgement JudgeCrl(X509* certificate, X509* issuer, X509_CRL* crl,
                      std::span<X509_CRL* const> deltas, std::time_t at);

// What OpenSSL's own choice among `lists` (complete lists of the issuer and their delta lists)
// says of `certificate` at `at`: of the lists that speak for it, one in force at `at` before one
// that is not, and among those of the same scope the newest by thisUpdate (of two as new, the
// one given first). The judgement's listing stays empty.
CrlJudgement JudgeNewestCrl(X509* certificate, X509* issuer, std::span<X509_CRL* const> lists,
                            std::time_t at);

// The list carries a delta CRL indicator: it is no complete list on its own.
bool IsDeltaCrl(const X509_CRL* crl);

}  // namespace kz4::certstore
