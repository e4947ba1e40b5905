// Asking the time-stamp server for a token over a signature's value, for the stamping members.
#include <string>

#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "TimeStampSteps.h"

namespace ts = kz4::xades::timestamp;

// Hands the signature's document to the time-stamp request and turns its answer into a text plus a
// code: on success outcome is 0 and the token's text is returned, on failure outcome is the
// failure kind as a number and the text is empty.
std::string KZ4XAdES::SendDataToTSAServer(KZ4XMLObject& signature, const char* address,
                                          const char* login, const char* password,
                                          const char* dsPrefix, int32_t& outcome) {
  // A null prefix or address goes on as an empty string; login and password are passed as they
  // came, null included.
  const ts::TokenAnswer answer =
      ts::RequestSignatureTimeStamp(signature.getDoc(), dsPrefix != nullptr ? dsPrefix : "",
                                    address != nullptr ? address : "", login, password);
  if (!answer.failure) {
    outcome = 0;
    return ts::TokenText(answer.token);
  }
  outcome = static_cast<int32_t>(*answer.failure);
  // Nothing to stamp is told through outcome alone: m_error is not set here and nothing is logged,
  // unlike for the other failures.
  if (*answer.failure != ts::TokenFailureKind::kNothingToStamp) {
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
    LogOperation("%s", "SendDataToTSAServer - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error xades 2487");
  }
  return {};
}
