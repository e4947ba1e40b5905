// The XAdES control: a thin front end to one XAdES engine object. It keeps nothing of its own
// but its safety options and whether a certificate database was named; every outcome is the
// engine object's error record.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "DispatchControl.h"
#include "EarlierXAdES.h"
#include "IKZ4XADES.h"
#include "LiveControls.h"
#include "ObjectSafety.h"

namespace kz4::activex {

class CKZ4XADES final : public DispatchControl<CKZ4XADES, IKZ4XADES> {
 public:
  CKZ4XADES();
  static constexpr dispatch::Guid kInterfaceId = IID_IKZ4XADES;

  // Dispatch part: the rest is DispatchControl's.
  void RecordError(uint32_t code) override;
  dispatch::CallKind KindOfCall(dispatch::DISPID dispid,
                                const std::vector<dispatch::DispatchVariant>& arguments) const override;

  // Object safety (SetInterfaceSafetyOptions is the shared one).
  HRESULT GetInterfaceSafetyOptions(dispatch::Guid iid, uint32_t* supported, uint32_t* enabled);

  // IKZ4XADES.
  HRESULT SetSignatureFile(int16_t nMode, BSTR bstrData) override;
  HRESULT SetXMLToSign(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) override;
  HRESULT SetXMLToSignU(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) override;
  HRESULT Sign(int16_t nMode) override;
  HRESULT SetFileToSign(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) override;
  HRESULT GetSigned(BSTR* pbstrDocument) override;
  HRESULT GetBase64Signed(BSTR* pbstrDocument) override;
  HRESULT SetXMLToVerify(int16_t nMode, BSTR bstrURIorData) override;
  HRESULT SetXMLToVerifyU(int16_t nMode, BSTR bstrURIorData) override;
  HRESULT SetFileToVerify(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) override;
  HRESULT GetNumberOfSignatures(int32_t* pNumber) override;
  HRESULT VerifySignature(int16_t nNumber, int32_t* pbStatus) override;
  HRESULT VerifyCertificate(int16_t nNumber, BSTR bstrDate, int32_t* pbStatus) override;
  HRESULT VerifyCertificateEx(int16_t nNumber, BSTR bstrDate, int32_t bInstallCRl, int32_t bCheckOCSP,
                              int32_t nLimit, int32_t* pbCheckCerts) override;
  HRESULT GetCertificate(int16_t nNumber, BSTR* pbstrCert) override;
  HRESULT SetFileContent(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) override;
  HRESULT SetOCSPAddress(int16_t nMode, BSTR bstrCertificate, BSTR bstrOCSPAddress) override;
  HRESULT SignXadesXL(int16_t nMode, BSTR bstrData) override;
  HRESULT SignXadesA(int16_t nMode, BSTR bstrData, BSTR bstrServer, BSTR bstrLogin, BSTR bstrPassword) override;
  HRESULT SetCommitmentType(int32_t nMode) override;
  HRESULT GetCommitmentType(int32_t* nMode) override;
  HRESULT GetTSCertificate(int16_t nMode, BSTR* cert) override;
  HRESULT GetTSDate(int16_t nMode, BSTR* date) override;
  HRESULT SetCertificateSHA1(BSTR bstrCertSHA1) override;
  HRESULT SetCertificateDatabase(BSTR bstrDBConnectionString, BSTR bstrDBUsername, BSTR bstrDBPassword) override;
  HRESULT InstallCRL(int16_t nMode, BSTR bstrCRL) override;
  HRESULT get_GetReferenceURI(BSTR* pVal) override;
  HRESULT get_GetErrorCode(int32_t* pVal) override;
  HRESULT get_GetErrorDescription(BSTR* pVal) override;
  HRESULT SignXadesT(int16_t nMode, BSTR bstrData, BSTR bstrServer, BSTR bstrLogin, BSTR bstrPassword) override;
  HRESULT LogAllOperations(BSTR bstrLogFileName) override;
  HRESULT get_Version(BSTR* pVal) override;

  // The members by number, name and help text, in slot order.
  static const dispatch::DispatchTable<CKZ4XADES>& Table();

 private:
  friend class DispatchControl<CKZ4XADES, IKZ4XADES>;
  ~CKZ4XADES() override;
  // Records 0xA0000002 for a null out pointer; S_FALSE then.
  HRESULT RefuseNull();
  HRESULT NotImplemented();
  // The two-call getter of the signed document (mode 1 text, 2 base64), its text in `text`.
  HRESULT FetchSigned(int32_t mode, std::string& text, bool& secondCallOk);

  std::unique_ptr<EarlierXAdES> m_library;
  bool m_certificateDatabase = false;
  LiveControl m_live;
};

}  // namespace kz4::activex
