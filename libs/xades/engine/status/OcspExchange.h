// One OCSP exchange about one certificate, for every engine member that asks a responder: the
// certificate-status walk, GetOcsp and the validation data that embeds the answers. An answer's
// status is believed only after the OCSP client's checks (signer, CertID, nonce, validity).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "RevocationMoment.h"

namespace kz4::xades::ocsp {

using Bytes = std::vector<unsigned char>;

// Status values of an exchange: the certStatus tag of the checked answer, or why there is none.
inline constexpr int kNoRequest = -2;       // the certificates give no CertID
inline constexpr int kNoUsableAnswer = -1;  // no answer, not successful, or its checks failed
inline constexpr int kGood = 0;
inline constexpr int kRevoked = 1;
inline constexpr int kUnknown = 2;

struct Exchange {
  Bytes answer;  // the responder's body as received (empty when none came), checked or not
  int status = kNoUsableAnswer;
  // For kRevoked: when and why, as the checked answer's entry says.
  kz4::core::Revocation revocation;
};

// Asks the responder at address about the certificate issued by issuer. Nothing is sent when
// the two give no CertID (status kNoRequest).
Exchange AskResponder(std::string_view address, std::span<const unsigned char> certificate,
                      std::span<const unsigned char> issuer);

// The responder to ask about a certificate: the address registered for exactly these DER bytes
// in pairs (certificate, address, certificate, address, ...), else, when ownAddress is set, the
// OCSP address the certificate names. Only "http://" and "https://" addresses are answered.
std::optional<std::string> ResponderFor(const std::vector<Bytes>& registeredPairs,
                                        std::span<const unsigned char> certificate,
                                        bool ownAddress);

// The certificate's certification path as the verdict builds it (KZ4Certificate::
// CertificationPath, `carried` offered as intermediates): the certificate first, DER; empty when
// it cannot be read.
std::vector<Bytes> PathOf(std::span<const unsigned char> certificate,
                          const std::vector<Bytes>& carried);
// The issuer of the path's level: the next certificate, a self-signed last one its own; nothing
// past the path's end.
std::optional<Bytes> IssuerAt(const std::vector<Bytes>& path, size_t level);
// The DER of the certificate's issuer on its path (IssuerAt level 0); nothing when none is found.
std::optional<Bytes> IssuerOf(std::span<const unsigned char> certificate);

// ResponderFor (with the certificate's own address) and IssuerOf, then AskResponder; nothing
// when there is no responder or no issuer.
std::optional<Exchange> AskAboutCertificate(const std::vector<Bytes>& registeredPairs,
                                            std::span<const unsigned char> certificate);

}  // namespace kz4::xades::ocsp
