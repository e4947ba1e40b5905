// The XAdES control's dual interface: typed members in slot order, each also reachable by
// number through the dispatch part. Every member answers S_OK when its library call succeeded
// and S_FALSE when it failed; the outcome's code is read with GetErrorCode.
#pragma once

#include <cstdint>

#include "Bstr.h"
#include "DispatchObject.h"

namespace kz4::activex {

using dispatch::HRESULT;
using win::BSTR;

// Identifiers are held as text with braces. QueryControlInterface compares them in upper case, so
// the case of the hex letters does not matter, but the braces do.
inline constexpr dispatch::Guid IID_IKZ4XADES = "{47819123-24D4-430C-9328-6FB827EF8A80}";
inline constexpr dispatch::Guid CLSID_KZ4XADES = "{330288CB-4EEC-4C6A-B001-BD4FD0356E91}";

// The order of the declarations fixes the virtual table layout, so moving or inserting a member
// breaks callers compiled against the old order. Slot order is not number order: GetBase64Signed
// stands right after GetSigned here, yet their numbers are 15 and 6.
class IKZ4XADES : public dispatch::DispatchObject {
 public:
  // A 16-bit mode narrows what a call by number may pass: ArgumentSlot refuses an integer outside
  // -32768 to 32767, so 40000 fails before the method runs.
  virtual HRESULT SetSignatureFile(int16_t nMode, BSTR bstrData) = 0;
  virtual HRESULT SetXMLToSign(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) = 0;
  virtual HRESULT SetXMLToSignU(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) = 0;
  virtual HRESULT Sign(int16_t nMode) = 0;
  virtual HRESULT SetFileToSign(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) = 0;
  // On a call by number the argument slot copies the text and then frees it with SysFreeString, so
  // an implementation must leave a string of its own from the matching allocator.
  virtual HRESULT GetSigned(BSTR* pbstrDocument) = 0;
  virtual HRESULT GetBase64Signed(BSTR* pbstrDocument) = 0;
  virtual HRESULT SetXMLToVerify(int16_t nMode, BSTR bstrURIorData) = 0;
  virtual HRESULT SetXMLToVerifyU(int16_t nMode, BSTR bstrURIorData) = 0;
  virtual HRESULT SetFileToVerify(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) = 0;
  virtual HRESULT GetNumberOfSignatures(int32_t* pNumber) = 0;
  // An empty variant in a call by number arrives here as a null pointer, so implementations have
  // to expect a null out parameter.
  virtual HRESULT VerifySignature(int16_t nNumber, int32_t* pbStatus) = 0;
  virtual HRESULT VerifyCertificate(int16_t nNumber, BSTR bstrDate, int32_t* pbStatus) = 0;
  virtual HRESULT VerifyCertificateEx(int16_t nNumber, BSTR bstrDate, int32_t bInstallCRl, int32_t bCheckOCSP,
                                      int32_t nLimit, int32_t* pbCheckCerts) = 0;
  virtual HRESULT GetCertificate(int16_t nNumber, BSTR* pbstrCert) = 0;
  virtual HRESULT SetFileContent(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) = 0;
  virtual HRESULT SetOCSPAddress(int16_t nMode, BSTR bstrCertificate, BSTR bstrOCSPAddress) = 0;
  virtual HRESULT SignXadesXL(int16_t nMode, BSTR bstrData) = 0;
  virtual HRESULT SignXadesA(int16_t nMode, BSTR bstrData, BSTR bstrServer, BSTR bstrLogin, BSTR bstrPassword) = 0;
  virtual HRESULT SetCommitmentType(int32_t nMode) = 0;
  // Despite sharing its name with the input of SetCommitmentType, nMode is the out parameter here.
  virtual HRESULT GetCommitmentType(int32_t* nMode) = 0;
  virtual HRESULT GetTSCertificate(int16_t nMode, BSTR* cert) = 0;
  virtual HRESULT GetTSDate(int16_t nMode, BSTR* date) = 0;
  virtual HRESULT SetCertificateSHA1(BSTR bstrCertSHA1) = 0;
  virtual HRESULT SetCertificateDatabase(BSTR bstrDBConnectionString, BSTR bstrDBUsername, BSTR bstrDBPassword) = 0;
  virtual HRESULT InstallCRL(int16_t nMode, BSTR bstrCRL) = 0;
  // The get_ prefix belongs to the typed member only; by name this is the property
  // GetReferenceURI, number 104.
  virtual HRESULT get_GetReferenceURI(BSTR* pVal) = 0;
  virtual HRESULT get_GetErrorCode(int32_t* pVal) = 0;
  virtual HRESULT get_GetErrorDescription(BSTR* pVal) = 0;
  virtual HRESULT SignXadesT(int16_t nMode, BSTR bstrData, BSTR bstrServer, BSTR bstrLogin, BSTR bstrPassword) = 0;
  virtual HRESULT LogAllOperations(BSTR bstrLogFileName) = 0;
  virtual HRESULT get_Version(BSTR* pVal) = 0;
};

}  // namespace kz4::activex
