/*
 * Finds whom to ask about a certificate's revocation, finds the certificate that issued it, and
 * turns the OCSP client's outcome into an Exchange. AskAboutCertificate runs the whole course:
 * ResponderFor gives the address, IssuerOf takes level 0 of the path from PathOf, and AskResponder
 * sends the question. No state is kept between calls, so a caller walking a chain can build the
 * path once and call IssuerAt for each level.
 */
#include "OcspExchange.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "AddressReader.h"
#include "CertContext.h"
#include "KZ4Certificate.h"
#include "KZ4XMLCertificate.h"
#include "KZ4XMLOcsp.h"

namespace kz4::xades::ocsp {

namespace {

// Responders are reached over the web only, never as a local file.
constexpr kz4::address::Rule kResponderRule{.webLetters = kz4::address::WebLetters::kAnyCase,
                                            .minimumLength = 0,
                                            .file = false,
                                            .http = true,
                                            .https = true};

// Guards the narrowing casts to int and uint32_t below; an empty span is refused just like an
// oversized one.
bool FitsInt(size_t size) {
  return size > 0 && size <= static_cast<size_t>(std::numeric_limits<int>::max());
}

std::optional<std::string> WebAddress(std::string_view text) {
  const std::optional<kz4::address::Address> address =
      kz4::address::Recognise(text, kResponderRule);
  if (!address) {
    return std::nullopt;
  }
  return address->target;
}

}  // namespace

Exchange AskResponder(std::string_view address, std::span<const unsigned char> certificate,
                      std::span<const unsigned char> issuer) {
  Exchange exchange;
  // The sizes are tested first, so nothing is copied for a span that does not fit. The request
  // built here is a trial: it is dropped, and only its being empty counts.
  if (!FitsInt(certificate.size()) || !FitsInt(issuer.size()) ||
      ReadOcspRequest(Bytes(certificate.begin(), certificate.end()),
                      Bytes(issuer.begin(), issuer.end()))
          .empty()) {
    exchange.status = kNoRequest;
    return exchange;
  }
  const std::string url(address);
  KZ4XMLOcsp client;
  exchange.answer = client.RequestWithIssuer(url.c_str(), certificate.data(),
                                             static_cast<int>(certificate.size()), issuer.data(),
                                             static_cast<int>(issuer.size()));
  // The client leaves a negative status for every answer it did not believe.
  const int status = client.GetStatus();
  // 0 to 2 pass through and the rest becomes -1, so a client status of -2 cannot be mistaken for
  // kNoRequest. The answer's bytes stay in the exchange either way.
  exchange.status = status >= kGood && status <= kUnknown ? status : kNoUsableAnswer;
  if (exchange.status == kRevoked) {
    if (const std::optional<std::int64_t> at = client.GetRevokedAt()) {
      exchange.revocation.at = static_cast<std::time_t>(*at);
    }
    exchange.revocation.reason = client.GetRevocationReason();
  }
  return exchange;
}

std::optional<std::string> ResponderFor(const std::vector<Bytes>& registeredPairs,
                                        std::span<const unsigned char> certificate,
                                        bool ownAddress) {
  for (size_t k = 0; k + 1 < registeredPairs.size(); k += 2) {
    // The first pair with these bytes decides: if its address is refused, the result is nothing,
    // without falling back on the certificate's own. A certificate left without an address at the
    // end of the list is not looked at.
    if (std::ranges::equal(registeredPairs[k], certificate)) {
      const Bytes& address = registeredPairs[k + 1];
      return WebAddress(
          std::string_view(reinterpret_cast<const char*>(address.data()), address.size()));
    }
  }
  if (!ownAddress) {
    return std::nullopt;
  }
  const std::string named =
      KZ4XMLCertificate(Bytes(certificate.begin(), certificate.end())).GetOcspAddress();
  return named.empty() ? std::nullopt : WebAddress(named);
}

std::vector<Bytes> PathOf(std::span<const unsigned char> certificate,
                          const std::vector<Bytes>& carried) {
  KZ4Certificate held;
  if (!FitsInt(certificate.size()) ||
      !held.SetCertificate(certificate.data(), static_cast<uint32_t>(certificate.size()))) {
    return {};
  }
  // The intermediates have to be offered before the path is asked for, or they could not help to
  // build it.
  held.OfferIntermediates(carried);
  return held.CertificationPath();
}

// For a path of three, levels 0 and 1 give path[1] and path[2], level 2 gives path[2] again if it
// is self-signed, and level 3 gives nothing.
std::optional<Bytes> IssuerAt(const std::vector<Bytes>& path, size_t level) {
  if (level + 1 < path.size()) {
    return path[level + 1];
  }
  if (level >= path.size()) {
    return std::nullopt;
  }
  const kz4::certstore::CertContextPtr last = kz4::certstore::CertContext::FromDer(path[level]);
  // Matching names do not prove self-signing, so the signature must also verify under the
  // certificate's own key.
  const bool selfSigned =
      last && X509_check_issued(last->Certificate(), last->Certificate()) == X509_V_OK &&
      X509_verify(last->Certificate(), X509_get0_pubkey(last->Certificate())) == 1;
  ERR_clear_error();
  return selfSigned ? std::optional<Bytes>(path[level]) : std::nullopt;
}

std::optional<Bytes> IssuerOf(std::span<const unsigned char> certificate) {
  return IssuerAt(PathOf(certificate, {}), 0);
}

std::optional<Exchange> AskAboutCertificate(const std::vector<Bytes>& registeredPairs,
                                            std::span<const unsigned char> certificate) {
  const std::optional<std::string> address = ResponderFor(registeredPairs, certificate, true);
  if (!address) {
    return std::nullopt;
  }
  const std::optional<Bytes> issuer = IssuerOf(certificate);
  if (!issuer) {
    return std::nullopt;
  }
  return AskResponder(*address, certificate, *issuer);
}

}  // namespace kz4::xades::ocsp
