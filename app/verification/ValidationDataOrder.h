// The orderings of validation data: certificates as the signer's chain, then the time-stamping
// authority's chain, then the rest; each CRL and OCSP response at the certificate it covers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ValidationDataItem.h"

class KZ4XAdES;

using ValidationDataList = std::vector<ValidationDataItem>;

// Whether the signed item (certificate or CRL, DER) bears the signature of the certificate's key;
// an empty check takes matching names as enough.
using SignedByCheck = std::function<bool(const std::vector<uint8_t>& signedDer,
                                         const std::vector<uint8_t>& certificateDer)>;

// The signer's chain from the item equal to signerDer (kinds 0, 2, ..., 3), the authority's
// chain from the item equal to tsaDer (kinds 1, 2, ..., 3), then the others with a certificate
// (kind -1); items without DER are dropped. A certificate shared by both chains stands once, in
// the signer's. A certificate links to the chain when its subject is the last one's issuer and
// the last one bears its signature.
ValidationDataList OrderCertificateItems(ValidationDataList input,
                                         const std::vector<uint8_t>& signerDer,
                                         const std::vector<uint8_t>& tsaDer,
                                         const SignedByCheck& signedBy = {});

// For each certificate in order, the first CRL of its issuer (kind: the certificate's position),
// or, when every CRL of its issuer is already placed, a copy of the first placed one (a CRL the
// values hold once covers every certificate of its issuer); the rest with a CRL get -1, -2, ...;
// items without DER are dropped. When the certificate whose
// key signed that certificate is listed, the CRL must bear the signature of that key.
ValidationDataList OrderCrlItems(ValidationDataList input, const ValidationDataList& certificates,
                                 const SignedByCheck& signedBy = {});

// The request identifier (issuer-name digest, issuer-key digest, serial number as hexadecimal
// texts) of a certificate with its issuer; fewer than three texts when it cannot be formed.
using OcspRequestIdentity = std::function<std::vector<std::string>(
    const std::vector<uint8_t>& certificate, const std::vector<uint8_t>& issuer)>;

// For each certificate in order, the first response whose request identifier (issuer-name and
// issuer-key digests, serial number) matches it with one of its issuers: itself when it is a
// root, else any listed certificate named as its issuer, wherever that one stands. The rest with
// a response get -1, -2, ...; items without DER are dropped. With a check given, a response is
// placed only when the check finds it answered for that issuer (answeredFor(response, issuer)).
ValidationDataList OrderOcspItems(ValidationDataList input, const ValidationDataList& certificates,
                                  const OcspRequestIdentity& identity,
                                  const SignedByCheck& answeredFor = {});

// The positions, in list order, of every response that answers for the certificate with that
// issuer, as OrderOcspItems matches a response to them.
std::vector<size_t> ResponsesFor(const ValidationDataList& responses,
                                 const std::vector<uint8_t>& certificate,
                                 const std::vector<uint8_t>& issuer,
                                 const OcspRequestIdentity& identity,
                                 const SignedByCheck& answeredFor = {});

// The engine's request identifier of the certificate with its issuer.
std::vector<std::string> EngineOcspRequestIdentity(KZ4XAdES& engine,
                                                   const std::vector<uint8_t>& certificate,
                                                   const std::vector<uint8_t>& issuer);
