/*
 * Decodes an OCSP answer and the issuer, finds the responder certificate the answer names, and
 * sorts it by its tie to the issuer's key before OpenSSL checks the answer as a whole. The sorting
 * decides which checks apply: a delegated responder without the no-check extension also needs a
 * revocation list. Objects that fail to decode become null and lead to kOther rather than to an
 * error of their own. The public function wraps this judgement and empties OpenSSL's error queue
 * behind it.
 */
#include "CarriedOcspSigner.h"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <optional>

#include "OpenSslOwned.h"
#include "OpenSslProtocolOwned.h"

using kz4::openssl::OcspBasicResponsePtr;
using kz4::openssl::OcspResponsePtr;
using kz4::openssl::X509CrlPtr;
using kz4::openssl::X509Ptr;
using kz4::openssl::X509StackPtr;
using kz4::openssl::X509StorePtr;

namespace {

X509Ptr ParseCertificate(const std::vector<unsigned char>& der) {
  return kz4::openssl::DecodeWholeDer<X509, X509_free>(d2i_X509, der.data(), der.size());
}

std::optional<std::time_t> ProducedAt(const OCSP_BASICRESP* basic) {
  const ASN1_GENERALIZEDTIME* produced = OCSP_resp_get0_produced_at(basic);
  std::tm calendar{};
  // The null test has to come first, because ASN1_TIME_to_tm takes a null time to mean the current
  // one.
  if (produced == nullptr || ASN1_TIME_to_tm(produced, &calendar) != 1) {
    return std::nullopt;
  }
  // The calendar fields are in UTC, so timegm is needed where mktime would apply the local zone:
  // 19700101010000Z gives 3600 on any machine.
  return timegm(&calendar);
}

// The issuer and every readable carried certificate, for the signer's lookup and path.
X509StackPtr KnownCertificates(X509* issuer, const std::vector<std::vector<unsigned char>>& certificates) {
  X509StackPtr known(sk_X509_new_null());
  if (!known || sk_X509_push(known.get(), kz4::openssl::UpRef(issuer).release()) <= 0) {
    return nullptr;
  }
  for (const std::vector<unsigned char>& der : certificates) {
    X509Ptr certificate = ParseCertificate(der);
    // The stack takes the pointer without adding a reference, so ownership is given up only once
    // the push has succeeded. A certificate that does not parse is passed over.
    if (certificate && sk_X509_push(known.get(), certificate.get()) > 0) {
      certificate.release();
    }
  }
  return known;
}

// The signer, then the known certificates.
X509StackPtr SignerFirst(X509* signer, const STACK_OF(X509)* known) {
  X509StackPtr offered(sk_X509_new_null());
  if (!offered) {
    return nullptr;
  }
  // The index starts at -1 to stand for the signer: with two known certificates it runs -1, 0, 1
  // and the stack holds three. Each entry gets its own reference, as both stacks free what they
  // hold.
  for (int i = -1; i < sk_X509_num(known); ++i) {
    X509Ptr held = kz4::openssl::UpRef(i < 0 ? signer : sk_X509_value(known, i));
    if (sk_X509_push(offered.get(), held.get()) <= 0) {
      return nullptr;
    }
    held.release();
  }
  return offered;
}

// The anchor store of the check: the issuer alone, the time the answer's, and for a responder
// whose revocation is checked the issuer's lists.
X509StorePtr AnchorStore(X509* issuer, std::time_t at, bool checkRevocation,
                         const std::vector<std::vector<unsigned char>>& crls) {
  X509StorePtr store(X509_STORE_new());
  if (!store || X509_STORE_add_cert(store.get(), issuer) != 1) {
    return nullptr;
  }
  // Lets the path end at the issuer even when it is an intermediate certificate and not
  // self-signed.
  unsigned long flags = X509_V_FLAG_PARTIAL_CHAIN;
  if (checkRevocation) {
    // With this flag OpenSSL refuses a responder for which it finds no usable list, so an empty
    // crls makes the check fail.
    flags |= X509_V_FLAG_CRL_CHECK;
    for (const std::vector<unsigned char>& der : crls) {
      const X509CrlPtr crl =
          kz4::openssl::DecodeWholeDer<X509_CRL, X509_CRL_free>(d2i_X509_CRL, der.data(), der.size());
      if (crl) {
        X509_STORE_add_crl(store.get(), crl.get());
      }
    }
  }
  X509_STORE_set_flags(store.get(), flags);
  // Dates are judged at this time and not at the present, so a responder that has expired since
  // can still pass.
  X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store.get()), at);
  return store;
}

CarriedOcspSigner Judge(const std::vector<unsigned char>& answer, const std::vector<unsigned char>& issuerDer,
                        const std::vector<std::vector<unsigned char>>& certificates,
                        const std::vector<std::vector<unsigned char>>& crls) {
  const OcspResponsePtr response = kz4::openssl::DecodeWholeDer<OCSP_RESPONSE, OCSP_RESPONSE_free>(
      d2i_OCSP_RESPONSE, answer.data(), answer.size());
  const OcspBasicResponsePtr basic(response ? OCSP_response_get1_basic(response.get()) : nullptr);
  const X509Ptr issuer = ParseCertificate(issuerDer);
  const std::optional<std::time_t> produced = basic ? ProducedAt(basic.get()) : std::nullopt;
  const X509StackPtr known = issuer ? KnownCertificates(issuer.get(), certificates) : nullptr;
  // The answer's own certificates first: a store may hold an older responder of the same name.
  X509* responder = nullptr;
  if (!produced || !known ||
      (OCSP_resp_get0_signer(basic.get(), &responder, nullptr) != 1 &&
       OCSP_resp_get0_signer(basic.get(), &responder, known.get()) != 1)) {
    return CarriedOcspSigner::kOther;
  }
  EVP_PKEY* issuerKey = X509_get0_pubkey(issuer.get());
  CarriedOcspSigner kind = CarriedOcspSigner::kOther;
  // Keys are compared, not certificates, so another certificate holding the issuer's key also
  // counts as the issuer.
  if (issuerKey != nullptr && EVP_PKEY_eq(X509_get0_pubkey(responder), issuerKey) == 1) {
    kind = CarriedOcspSigner::kIssuer;
  } else if (issuerKey != nullptr && X509_verify(responder, issuerKey) == 1) {
    kind = CarriedOcspSigner::kDelegated;
  }
  if (kind == CarriedOcspSigner::kOther) {
    return kind;
  }
  // Revocation is asked for only when the issuer delegated to this responder and the extension is
  // absent; the issuer's own key is never looked up in its lists.
  const bool noCheck = X509_get_ext_by_NID(responder, NID_id_pkix_OCSP_noCheck, -1) >= 0;
  const X509StorePtr store =
      AnchorStore(issuer.get(), *produced, kind == CarriedOcspSigner::kDelegated && !noCheck, crls);
  // The check looks its signer up among the offered certificates first: the one found leads.
  const X509StackPtr offered = SignerFirst(responder, known.get());
  if (store && offered && OCSP_basic_verify(basic.get(), offered.get(), store.get(), 0) == 1) {
    return kind;
  }
  // A failed check means different things by kind: a certificate the issuer did sign is reported
  // as not allowed, while a failure under the issuer's own key leaves no accepted signer.
  return kind == CarriedOcspSigner::kDelegated ? CarriedOcspSigner::kNotAllowed : CarriedOcspSigner::kOther;
}

}  // namespace

CarriedOcspSigner CarriedOcspSignerOf(const std::vector<unsigned char>& answer,
                                      const std::vector<unsigned char>& issuerDer,
                                      const std::vector<std::vector<unsigned char>>& certificates,
                                      const std::vector<std::vector<unsigned char>>& crls) {
  const CarriedOcspSigner signer = Judge(answer, issuerDer, certificates, crls);
  // Failed decodes and lookups leave entries in the thread's OpenSSL error queue, which a later
  // caller could take for its own.
  ERR_clear_error();
  return signer;
}
