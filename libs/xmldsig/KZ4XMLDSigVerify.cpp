// Verification, signer analysis, certificate validity and the certificate database setting.
// The members answer "not implemented" until their bodies land.
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"

bool KZ4XMLDSig::GetNumberOfSignatures(int*) { return Fail(KZ4ER_NOT_IMPLEMENTED) == 0; }
bool KZ4XMLDSig::VerifySignature(int, bool*) { return Fail(KZ4ER_NOT_IMPLEMENTED) == 0; }
bool KZ4XMLDSig::AnalyzeSignedDocument() { return Fail(KZ4ER_NOT_IMPLEMENTED) == 0; }
uint32_t KZ4XMLDSig::AnalyzeSignatureNode(xercesc::DOMDocument*, xercesc::DOMElement*,
                                          KZ4XMLSignatureNode*) {
  return KZ4ER_NOT_IMPLEMENTED;
}
bool KZ4XMLDSig::GetCertificateNumber(int, char*, uint32_t*) {
  return Fail(KZ4ER_NOT_IMPLEMENTED) == 0;
}
bool KZ4XMLDSig::VerifyCertificate(int, const char*, std::vector<std::vector<unsigned char>>*,
                                   int, int*) {
  return Fail(KZ4ER_NOT_IMPLEMENTED) == 0;
}
bool KZ4XMLDSig::InstallCRL(int, const char*) { return Fail(KZ4ER_NOT_IMPLEMENTED) == 0; }
bool KZ4XMLDSig::SetDatabase(const char*, const char*, const char*) {
  return Fail(KZ4ER_NOT_IMPLEMENTED) == 0;
}
