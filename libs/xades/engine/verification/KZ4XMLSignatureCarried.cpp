// The certificates a signature carries beside its signer's: intermediates for the signer's
// certification path. They anchor nothing, so they are taken wherever the signature holds them.
#include <string>
#include <vector>
#include <xercesc/dom/DOMNode.hpp>

#include "XmlUris.h"
#include "common/Base64Text.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"

std::vector<std::vector<unsigned char>> KZ4XMLSignature::CarriedCertificates() const {
  std::vector<std::vector<unsigned char>> carried;
  const auto take = [&carried](const std::vector<xercesc::DOMNode*>& elements) {
    for (const xercesc::DOMNode* element : elements) {
      std::vector<unsigned char> der = Base64TextToBytes(SignedTextOf(element));
      if (!der.empty()) {
        carried.push_back(std::move(der));
      }
    }
  };
  if (signatureNode == nullptr) {
    return carried;
  }
  take(
      ElementsAlong(signatureNode, kz4::uri::kXmlDsig, {"KeyInfo", "X509Data", "X509Certificate"}));
  for (const xercesc::DOMNode* values :
       ElementsBelow(signatureNode, kz4::uri::kXades132, "CertificateValues")) {
    take(ElementsAlong(values, kz4::uri::kXades132, {"EncapsulatedX509Certificate"}));
  }
  return carried;
}
