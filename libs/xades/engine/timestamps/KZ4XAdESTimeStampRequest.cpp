// Asking the time-stamp server for a token, for the stamping members: over a signature's value,
// or over the imprint an archive time stamp covers.
#include <ctime>
#include <string>

#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "TimeStampSteps.h"

namespace ts = kz4::xades::timestamp;

namespace {

// The token text of the answer; outcome gets the failure's number (0 received).
std::string AnsweredText(const ts::TokenAnswer& answer, int32_t& outcome) {
  // A failure is told by its number alone: the text returned with it is empty, so callers go by
  // outcome.
  outcome = answer.failure ? static_cast<int32_t>(*answer.failure) : 0;
  return answer.failure ? std::string() : ts::TokenText(answer.token);
}

}  // namespace

// Leaves the error record as it stands for outcome 0 and for kNothingToStamp; other failures share
// one error code, so only outcome tells them apart.
void KZ4XAdES::RecordTokenRequestFailure(int32_t outcome) {
  if (outcome != 0 && outcome != static_cast<int32_t>(ts::TokenFailureKind::kNothingToStamp)) {
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
    LogOperation("%s", "SendDataToTSAServer - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades 2487");
  }
}

// A null prefix or address becomes empty text, since a std::string must not be built from null;
// login and password go on as given.
std::string KZ4XAdES::SendDataToTSAServer(KZ4XMLObject& signature, const char* address,
                                          const char* login, const char* password,
                                          const char* dsPrefix, int32_t& outcome,
                                          TokenRequestWindow& window) {
  // The two clock readings bracket the request for RefusedTimeStampAuthority: asked at 1000 and
  // answered at 1010, a genTime from 700 to 1310 passes.
  window.asked = std::time(nullptr);
  const ts::TokenAnswer answer =
      ts::RequestSignatureTimeStamp(signature.getDoc(), dsPrefix != nullptr ? dsPrefix : "",
                                    address != nullptr ? address : "", login, password);
  window.answered = std::time(nullptr);
  // Must come before RecordTokenRequestFailure, which reads the outcome set here.
  const std::string text = AnsweredText(answer, outcome);
  RecordTokenRequestFailure(outcome);
  return text;
}

// Takes a finished digest, so it needs no document; failures are reported as in
// SendDataToTSAServer.
std::string KZ4XAdES::SendImprintToTSAServer(std::span<const unsigned char> sha1Imprint,
                                             const char* address, const char* login,
                                             const char* password, int32_t& outcome,
                                             TokenRequestWindow& window) {
  window.asked = std::time(nullptr);
  const ts::TokenAnswer answer =
      ts::RequestToken(sha1Imprint, address != nullptr ? address : "", login, password);
  // Read before the answer is examined, so the window is complete after a failed request too.
  window.answered = std::time(nullptr);
  const std::string text = AnsweredText(answer, outcome);
  RecordTokenRequestFailure(outcome);
  return text;
}
