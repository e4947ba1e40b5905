// The XML-DSig control's dual interface: typed members in slot order, each also reachable by
// number through the dispatch part. S_OK when the library call succeeded, S_FALSE when it
// failed; the outcome's code is read with GetErrorCode.
#pragma once

#include <cstdint>

#include "Bstr.h"
#include "DispatchObject.h"

namespace kz4::activex {

using dispatch::HRESULT;
using win::BSTR;

inline constexpr dispatch::Guid IID_IKZ4XMLDSIG = "{19D05750-4150-492B-8283-E124DE7D5F45}";
inline constexpr dispatch::Guid CLSID_KZ4XMLDSIG = "{715B777F-3005-4C9C-8B7F-99C3C24D5704}";

class IKZ4XMLDSIG : public dispatch::DispatchObject {
 public:
  virtual HRESULT SetSignatureFile(int16_t nMode, BSTR bstrData) = 0;
  virtual HRESULT SetXMLToSign(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) = 0;
  virtual HRESULT SetXMLToSignU(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) = 0;
  virtual HRESULT SetFileToSign(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) = 0;
  virtual HRESULT Sign(int16_t nMode) = 0;
  virtual HRESULT GetSigned(BSTR* pbstrDocument) = 0;
  virtual HRESULT SetXMLToVerify(int16_t nMode, BSTR bstrURIorData) = 0;
  virtual HRESULT SetXMLToVerifyU(int16_t nMode, BSTR bstrURIorData) = 0;
  virtual HRESULT GetNumberOfSignatures(int32_t* pNumber) = 0;
  virtual HRESULT VerifySignature(int16_t nNumber, int32_t* pbStatus) = 0;
  virtual HRESULT VerifyCertificate(int16_t nNumber, BSTR bstrDate, int32_t* pbStatus) = 0;
  virtual HRESULT GetCertificate(int16_t nNumber, BSTR* pbstrCert) = 0;
  virtual HRESULT SetCertificateSHA1(BSTR bstrCertSHA1) = 0;
  virtual HRESULT SetCertificateDatabase(BSTR bstrDBConnectionString, BSTR bstrDBUsername, BSTR bstrDBPassword) = 0;
  virtual HRESULT InstallCRL(int16_t nMode, BSTR bstrCRL) = 0;
  virtual HRESULT get_GetReferenceURI(BSTR* pVal) = 0;
  virtual HRESULT get_GetErrorCode(int32_t* pVal) = 0;
  virtual HRESULT get_GetErrorDescription(BSTR* pVal) = 0;
  virtual HRESULT JustBSTR(BSTR bstr, BSTR bstr1) = 0;
  virtual HRESULT JustSHORT(int16_t nNumber, int16_t nNumber1) = 0;
};

}  // namespace kz4::activex
