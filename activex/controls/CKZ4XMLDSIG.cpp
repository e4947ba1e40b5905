/*
 * Forwards each call on the control to the XML-DSig signer in m_library, converting strings on the
 * way in and out. Boolean results become S_OK or S_FALSE, and the signer's last error carries the
 * reason, which get_GetErrorCode returns as a number and get_GetErrorDescription as text. Members
 * without an implementation record an error and return S_FALSE. The signed document and the
 * certificates are read in two calls, first the size and then the content.
 */
#include "CKZ4XMLDSIG.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ControlErrorTexts.h"
#include "ControlTexts.h"
#include "KZ4XMLDSigCodes.h"

namespace kz4::activex {

namespace dsp = kz4::dispatch;

namespace {

HRESULT Outcome(bool succeeded) { return succeeded ? dsp::S_OK : dsp::S_FALSE; }

}  // namespace

// Shares the signer's error record, so errors raised outside these methods are visible through
// get_GetErrorCode too.
void CKZ4XMLDSIG::RecordError(uint32_t code) { m_library.RecordCallerError(code); }

HRESULT CKZ4XMLDSIG::RefuseNull() {
  m_library.RecordCallerError(KZ4ER_INVALID_ARGUMENT);
  return dsp::S_FALSE;
}

HRESULT CKZ4XMLDSIG::NotImplemented() {
  m_library.RecordCallerError(KZ4ER_NOT_IMPLEMENTED);
  return dsp::S_FALSE;
}

HRESULT CKZ4XMLDSIG::GetInterfaceSafetyOptions(dsp::Guid iid, uint32_t* supported, uint32_t* enabled) {
  // With a null pointer the answer is whatever QueryInterface says about the iid, and no error is
  // recorded here; the XAdES control returns E_FAIL instead.
  if (supported == nullptr || enabled == nullptr) {
    return QueryInterface(iid);
  }
  return m_objectSafety.GetOptions(Query(), iid, supported, enabled);
}

HRESULT CKZ4XMLDSIG::SetSignatureFile(int16_t nMode, BSTR bstrData) {
  return Outcome(m_library.SetSignatureFile(nMode, NarrowArgument(bstrData).Get()));
}

HRESULT CKZ4XMLDSIG::SetXMLToSign(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) {
  return Outcome(m_library.SetXMLToSign(nMode, NarrowArgument(bstrReferenceURI).Get(), NarrowArgument(bstrData).Get()));
}

HRESULT CKZ4XMLDSIG::SetXMLToSignU(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) {
  // Passes the UTF-16 text straight on, while SetXMLToSign converts it to UTF-8 first.
  return Outcome(m_library.SetXMLToSign(int{nMode}, static_cast<const char16_t*>(bstrReferenceURI),
                                        static_cast<const char16_t*>(bstrData)));
}

HRESULT CKZ4XMLDSIG::SetFileToSign(int16_t, BSTR, BSTR) { return NotImplemented(); }

// The key information argument is fixed, so naming a certificate database does not change it as it
// does in the XAdES control.
HRESULT CKZ4XMLDSIG::Sign(int16_t nMode) { return Outcome(m_library.Sign(nMode, KZ4XMLDSIG_KEYINFO_X509)); }

HRESULT CKZ4XMLDSIG::GetSigned(BSTR* pbstrDocument) {
  if (pbstrDocument == nullptr) {
    return RefuseNull();
  }
  uint32_t size = 0;
  // Asks for the size only; size stays 0 if the signer has nothing to report, and the caller then
  // gets an empty string with S_FALSE.
  m_library.GetSigned(nullptr, &size, 1);
  if (size == 0) {
    *pbstrDocument = NewStringFromNarrow("");
    return dsp::S_FALSE;
  }
  // One byte more than announced, so the content stays zero-terminated; the string made from it is
  // capped at the announced size.
  std::string buffer(size + 1, '\0');
  m_library.GetSigned(reinterpret_cast<unsigned char*>(buffer.data()), &size, 1);
  *pbstrDocument = NewStringFromNarrow(std::string_view(buffer.data(), std::min<size_t>(size, buffer.size() - 1)));
  return dsp::S_OK;
}

// A document to verify is loaded the same way as a signature file, and the U variant below does no
// different conversion.
HRESULT CKZ4XMLDSIG::SetXMLToVerify(int16_t nMode, BSTR bstrURIorData) { return SetSignatureFile(nMode, bstrURIorData); }

HRESULT CKZ4XMLDSIG::SetXMLToVerifyU(int16_t nMode, BSTR bstrURIorData) { return SetSignatureFile(nMode, bstrURIorData); }

HRESULT CKZ4XMLDSIG::GetNumberOfSignatures(int32_t* pNumber) {
  if (pNumber == nullptr) {
    return RefuseNull();
  }
  // Starts at 0 and is stored even when the call fails, so the caller's number is always
  // overwritten.
  int count = 0;
  const bool succeeded = m_library.GetNumberOfSignatures(&count);
  *pNumber = count;
  return Outcome(succeeded);
}

HRESULT CKZ4XMLDSIG::VerifySignature(int16_t nNumber, int32_t* pbStatus) {
  if (pbStatus == nullptr) {
    return RefuseNull();
  }
  // The caller's incoming status is handed to the signer as the starting value; a failed call
  // resets it to 0.
  bool flag = *pbStatus != 0;
  if (!m_library.VerifySignature(nNumber, &flag)) {
    *pbStatus = 0;
    return dsp::S_FALSE;
  }
  *pbStatus = flag ? 1 : 0;
  return dsp::S_OK;
}

HRESULT CKZ4XMLDSIG::VerifyCertificate(int16_t nNumber, BSTR bstrDate, int32_t* pbStatus) {
  if (pbStatus == nullptr) {
    return RefuseNull();
  }
  // One result feeds both answers, so status 1 comes with S_OK and status 0 with S_FALSE. A
  // certificate found invalid and a check that could not run look alike here, and only the error
  // code can tell them apart.
  const bool valid = m_library.VerifyCertificate(nNumber, NarrowArgument(bstrDate).Get(), nullptr, 0, nullptr);
  *pbStatus = valid ? 1 : 0;
  return Outcome(valid);
}

HRESULT CKZ4XMLDSIG::GetCertificate(int16_t nNumber, BSTR* pbstrCert) {
  if (pbstrCert == nullptr) {
    return RefuseNull();
  }
  uint32_t size = 0;
  m_library.GetCertificateNumber(nNumber, nullptr, &size);
  if (size == 0) {
    *pbstrCert = NewStringFromNarrow("");
    return dsp::S_FALSE;
  }
  std::string buffer(size + 1, '\0');
  const bool succeeded = m_library.GetCertificateNumber(nNumber, buffer.data(), &size);
  *pbstrCert = NewStringFromNarrow(std::string_view(buffer.data(), ::strnlen(buffer.data(), buffer.size())));
  return Outcome(succeeded);
}

HRESULT CKZ4XMLDSIG::SetCertificateSHA1(BSTR bstrCertSHA1) { return Outcome(m_library.SetCertificateSHA1(bstrCertSHA1)); }

HRESULT CKZ4XMLDSIG::SetCertificateDatabase(BSTR bstrDBConnectionString, BSTR bstrDBUsername, BSTR bstrDBPassword) {
  return Outcome(m_library.SetDatabase(NarrowArgument(bstrDBConnectionString).Get(), NarrowArgument(bstrDBUsername).Get(),
                                       NarrowArgument(bstrDBPassword).Get()));
}

HRESULT CKZ4XMLDSIG::InstallCRL(int16_t nMode, BSTR bstrCRL) {
  return Outcome(m_library.InstallCRL(nMode, NarrowArgument(bstrCRL).Get()));
}

// The out pointer is left untouched, whereas the XAdES control stores a fixed text.
HRESULT CKZ4XMLDSIG::get_GetReferenceURI(BSTR*) { return NotImplemented(); }

HRESULT CKZ4XMLDSIG::get_GetErrorCode(int32_t* pVal) {
  // A null pointer is answered without a record, so the error the caller wanted to read is still
  // there.
  if (pVal == nullptr) {
    return dsp::E_POINTER;
  }
  *pVal = static_cast<int32_t>(m_library.GetLastError());
  return dsp::S_OK;
}

// A code that only the XAdES control's table lists, such as 0xA0000014, comes out as "Unknown
// error code" here. A null pointer leaves the error record unchanged.
HRESULT CKZ4XMLDSIG::get_GetErrorDescription(BSTR* pVal) {
  if (pVal == nullptr) {
    return dsp::E_POINTER;
  }
  *pVal = NewStringFromNarrow(EnglishErrorText(m_library.GetLastError(), ErrorTable::XmlDsig));
  return dsp::S_OK;
}

HRESULT CKZ4XMLDSIG::JustBSTR(BSTR, BSTR) { return NotImplemented(); }

HRESULT CKZ4XMLDSIG::JustSHORT(int16_t, int16_t) { return NotImplemented(); }

}  // namespace kz4::activex
