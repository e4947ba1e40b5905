#include "CrlCoverage.h"

#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "OpenSslProtocolOwned.h"

namespace kz4::certstore {
namespace {

using kz4::openssl::X509CrlBorrowedStackPtr;
using kz4::openssl::X509StoreCtxPtr;
using kz4::openssl::X509StorePtr;

// Objections by which the validation says the list does not speak for the certificate.
bool RefusesList(int error) {
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
    case X509_V_ERR_CRL_PATH_VALIDATION_ERROR:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
      return true;
    default:
      return false;
  }
}

// The revocation objections against the certificate judged, in the order raised; every other
// objection (the path's, the dates') is its caller's and lets the validation go on.
int RecordRevocationFault(int ok, X509_STORE_CTX* context) {
  if (ok == 0 && X509_STORE_CTX_get_error_depth(context) == 0) {
    auto* faults = static_cast<std::vector<int>*>(X509_STORE_CTX_get_app_data(context));
    faults->push_back(X509_STORE_CTX_get_error(context));
  }
  return 1;
}

// Listed when a revocation was raised before anything refused the list: a list for some reasons
// only lists what it covers, though it leaves the other reasons open.
CrlSays SaysOf(const std::vector<int>& faults) {
  for (const int fault : faults) {
    if (fault == X509_V_ERR_CERT_REVOKED) {
      return CrlSays::kListed;
    }
    if (RefusesList(fault)) {
      return CrlSays::kNotCovering;
    }
  }
  return CrlSays::kNotListed;
}

// The validation of the certificate with the lists given, OpenSSL choosing among them.
std::vector<int> Validate(X509* certificate, X509* issuer, std::span<X509_CRL* const> given,
                          std::time_t at) {
  std::vector<int> faults;
  const X509StorePtr store(X509_STORE_new());
  X509CrlBorrowedStackPtr lists(sk_X509_CRL_new_null());
  const X509StoreCtxPtr context(X509_STORE_CTX_new());
  bool ready = store && lists && context && X509_STORE_add_cert(store.get(), issuer) == 1;
  for (X509_CRL* crl : given) {
    ready = ready && sk_X509_CRL_push(lists.get(), crl) > 0;
  }
  if (!ready || X509_STORE_CTX_init(context.get(), store.get(), certificate, nullptr) != 1) {
    return {X509_V_ERR_UNABLE_TO_GET_CRL};
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  // Without the extended support OpenSSL passes over lists for some reasons only, and takes a
  // delta list alone for a complete one.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_EXTENDED_CRL_SUPPORT |
                                         X509_V_FLAG_USE_DELTAS | X509_V_FLAG_PARTIAL_CHAIN);
  X509_VERIFY_PARAM_set_time(param, at);
  X509_STORE_CTX_set0_crls(context.get(), lists.get());
  X509_STORE_CTX_set_app_data(context.get(), &faults);
  X509_STORE_CTX_set_verify_cb(context.get(), RecordRevocationFault);
  X509_verify_cert(context.get());
  return faults;
}

}  // namespace

CrlJudgement JudgeCrl(X509* certificate, X509* issuer, X509_CRL* crl,
                      std::span<X509_CRL* const> deltas, std::time_t at) {
  CrlJudgement judgement;
  if (certificate == nullptr || issuer == nullptr || crl == nullptr) {
    return judgement;
  }
  std::vector<X509_CRL*> lists = {crl};
  for (X509_CRL* delta : deltas) {
    if (delta != crl && IsDeltaCrl(delta)) {
      lists.push_back(delta);
    }
  }
  judgement.says = SaysOf(Validate(certificate, issuer, lists, at));
  ERR_clear_error();
  if (judgement.says != CrlSays::kListed) {
    return judgement;
  }
  X509_REVOKED* entry = nullptr;
  if (X509_CRL_get0_by_cert(crl, &entry, certificate) == 1) {
    judgement.listing.push_back(crl);
  }
  for (X509_CRL* delta : deltas) {
    if (delta != crl && IsDeltaCrl(delta) && X509_CRL_get0_by_cert(delta, &entry, certificate) == 1) {
      judgement.listing.push_back(delta);
    }
  }
  ERR_clear_error();
  return judgement;
}

CrlJudgement JudgeNewestCrl(X509* certificate, X509* issuer, std::span<X509_CRL* const> lists,
                            std::time_t at) {
  CrlJudgement judgement;
  if (certificate == nullptr || issuer == nullptr || lists.empty()) {
    return judgement;
  }
  judgement.says = SaysOf(Validate(certificate, issuer, lists, at));
  ERR_clear_error();
  return judgement;
}

bool IsDeltaCrl(const X509_CRL* crl) {
  return crl != nullptr && X509_CRL_get_ext_by_NID(crl, NID_delta_crl, -1) >= 0;
}

}  // namespace kz4::certstore
