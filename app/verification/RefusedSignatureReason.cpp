#include "RefusedSignatureReason.h"

#include "AnalizeSign.h"
#include "ErrorDescription.h"
#include "engine/common/KZ4XAdESCodes.h"

std::u16string RefusedSignatureReason(AnalizeSign& analysis) {
  // The engine selects the first signature by the rule the form reading uses and refuses these
  // before it reads a reference, so nothing outside the document is read here.
  if (analysis.VerifySignature(0) == 0) {
    return {};
  }
  ErrorDescription error;
  const uint32_t code = analysis.GetErrorDesc(error);
  if (code != KZ4ER_XADES_SIGNATURE_BELOW_CONTAINER && code != KZ4ER_XADES_NO_SIGNER_CERTIFICATE) {
    return {};
  }
  return error.reasonText;
}
