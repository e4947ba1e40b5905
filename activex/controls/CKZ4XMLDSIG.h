// The XML-DSig control: a thin front end to one XML-DSig signer held by value. Its error texts
// come from the fixed English table only.
#pragma once

#include <string_view>
#include <vector>

#include "DispatchControl.h"
#include "IKZ4XMLDSIG.h"
#include "KZ4XMLDSig.h"
#include "LiveControls.h"
#include "ObjectSafety.h"

namespace kz4::activex {

// The base takes this class as its own template argument, so it can work with the concrete control
// without virtual calls for everything. The class is final and its destructor private, so outside
// code can neither delete a control directly nor create one as a local variable.
class CKZ4XMLDSIG final : public DispatchControl<CKZ4XMLDSIG, IKZ4XMLDSIG> {
 public:
  CKZ4XMLDSIG() = default;
  static constexpr dispatch::Guid kInterfaceId = IID_IKZ4XMLDSIG;

  // Dispatch part: the rest is DispatchControl's.
  void RecordError(uint32_t code) override;
  // Receives the arguments as well as the member number, so the answer can depend on the values
  // passed.
  dispatch::CallKind KindOfCall(dispatch::DISPID dispid,
                                const std::vector<dispatch::DispatchVariant>& arguments) const override;

  // Object safety (SetInterfaceSafetyOptions is the shared one).
  HRESULT GetInterfaceSafetyOptions(dispatch::Guid iid, uint32_t* supported, uint32_t* enabled);

  // IKZ4XMLDSIG.
  HRESULT SetSignatureFile(int16_t nMode, BSTR bstrData) override;
  HRESULT SetXMLToSign(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) override;
  HRESULT SetXMLToSignU(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) override;
  HRESULT SetFileToSign(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) override;
  HRESULT Sign(int16_t nMode) override;
  HRESULT GetSigned(BSTR* pbstrDocument) override;
  HRESULT SetXMLToVerify(int16_t nMode, BSTR bstrURIorData) override;
  HRESULT SetXMLToVerifyU(int16_t nMode, BSTR bstrURIorData) override;
  HRESULT GetNumberOfSignatures(int32_t* pNumber) override;
  HRESULT VerifySignature(int16_t nNumber, int32_t* pbStatus) override;
  HRESULT VerifyCertificate(int16_t nNumber, BSTR bstrDate, int32_t* pbStatus) override;
  HRESULT GetCertificate(int16_t nNumber, BSTR* pbstrCert) override;
  HRESULT SetCertificateSHA1(BSTR bstrCertSHA1) override;
  HRESULT SetCertificateDatabase(BSTR bstrDBConnectionString, BSTR bstrDBUsername, BSTR bstrDBPassword) override;
  HRESULT InstallCRL(int16_t nMode, BSTR bstrCRL) override;
  // Not implemented: records the error and does not write to pVal.
  HRESULT get_GetReferenceURI(BSTR* pVal) override;
  HRESULT get_GetErrorCode(int32_t* pVal) override;
  HRESULT get_GetErrorDescription(BSTR* pVal) override;
  HRESULT JustBSTR(BSTR bstr, BSTR bstr1) override;
  HRESULT JustSHORT(int16_t nNumber, int16_t nNumber1) override;

  // Static, so the table belongs to the class and not to a single control.
  static const dispatch::DispatchTable<CKZ4XMLDSIG>& Table();

 private:
  // Gives the base access to the private members, the destructor among them.
  friend class DispatchControl<CKZ4XMLDSIG, IKZ4XMLDSIG>;
  ~CKZ4XMLDSIG() override = default;
  // Used for null out pointers, except by the two error getters, which return E_POINTER and leave
  // the record alone.
  HRESULT RefuseNull();
  HRESULT NotImplemented();

  // Each control has its own signer, so loaded documents and the last error are not shared through
  // this member.
  KZ4XMLDSig m_library;
  // Declared last, so it is destroyed before m_library.
  LiveControl m_live;
};

}  // namespace kz4::activex
