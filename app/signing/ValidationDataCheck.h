// The check the signing and extension pages make on the validation data they have just embedded
// (or are about to archive): the ordered certificates must form the signer's chain up to its root
// and the time-stamping authority's chain, and every certificate below a root must be covered by
// revocation data that speak for the signature's time (a CRL of its issuer or an OCSP answer
// about it); an answer that says a certificate was revoked before that time makes the signature
// not valid.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "RevocationCoverage.h"
#include "ValidationDataItem.h"

class AnalizeSign;

enum class ValidationDataVerdict {
  Complete,
  CertificateChainsIncomplete,
  RevocationDataIncomplete,
};

// Judges the ordered lists (as AnalizeSign orders them). The certificates must run: the signer
// (kind 0) first; after a kind 0, 1 or 2 an issuing certificate (2) or a root (3); after a root
// the authority (1); no other kind. Both chains end in a root of their own, or the authority's
// chain ends in a certificate whose issuer already stands in the signer's chain (a CA both chains
// share is listed once, in the signer's chain). Every certificate but a self-signed root must
// have a CRL or an OCSP answer ordered to its position that covers it at the signature's time
// (JudgeRevocation).
ValidationDataVerdict JudgeValidationData(const std::vector<ValidationDataItem>& certificates,
                                          const std::vector<ValidationDataItem>& crls,
                                          const std::vector<ValidationDataItem>& ocsps,
                                          std::time_t signatureTime);

// The validation data of one signature, in the order the analysis gives its lists, and the
// moment they must speak for.
struct SignatureValidationData {
  std::vector<ValidationDataItem> certificates;
  std::vector<ValidationDataItem> crls;
  std::vector<ValidationDataItem> ocsps;
  // The signature's time: its signature time stamp's, else the moment the data were read, as the
  // verification page preselects them.
  std::time_t signatureTime = 0;

  ValidationDataVerdict Verdict() const {
    return JudgeValidationData(certificates, crls, ocsps, signatureTime);
  }
  RevocationCoverage Revocation() const { return JudgeRevocation(certificates, crls, ocsps, signatureTime); }
  // The subject names of the certificates without revocation data, one a line.
  std::u16string UncoveredNames() const;
};

// The validation data of signature `signature` of the document the analysis holds. The analysis
// reads the lists of a document's first signature, so signature 0 never stands in for a later
// one: the signature's own text is analysed. Nothing when that text or a certificate's names
// cannot be read.
std::optional<SignatureValidationData> ReadSignatureValidationData(AnalizeSign& document, int signature);

// The validation data of signature `signature` of a signed document's text, as the signing and
// extension pages judge what they have just embedded; lists that cannot be read are empty, which
// leaves the chains incomplete.
SignatureValidationData ReadEmbeddedValidationData(const std::u16string& signedText, int signature);
ValidationDataVerdict JudgeSignatureValidationData(const std::u16string& signedText, int signature);

// The simple signing page's entry (its kind's) that tells the verdict, or -1 when complete.
int ValidationDataVerdictText(ValidationDataVerdict verdict);

// The question the signing and extension pages ask after embedding incomplete validation data:
// the certificates an answer says were revoked after the signature's time, what is missing (the
// chains, or the certificates without revocation data by name and the revocation lists that
// ended before the signature's time), then whether to keep them. Empty when the data are
// complete and the engine missed no revocation value (engineMissedRevocation).
// answeredUnknown: the certificates (DER) whose responder the engine asked while it gathered the
// data and that answered "unknown", which it does not embed.
using AnsweredUnknown = std::vector<std::vector<uint8_t>>;
std::u16string IncompleteValidationDataQuestion(const SignatureValidationData& data, bool engineMissedRevocation,
                                               const AnsweredUnknown& answeredUnknown = {});

// What a page does with validation data it has embedded or is about to archive.
enum class ValidationDataOutcome {
  Keep,       // complete: kept (text: the certificates revoked after the signature's time, or empty)
  AskToKeep,  // incomplete: kept only when the user answers Yes to the question (text)
  Refuse,     // a certificate was revoked before the signature's time: nothing is offered to keep
};
struct ValidationDataReport {
  ValidationDataOutcome outcome = ValidationDataOutcome::Keep;
  std::u16string text;
};
ValidationDataReport ReportValidationData(const SignatureValidationData& data, bool engineMissedRevocation,
                                          const AnsweredUnknown& answeredUnknown = {});
