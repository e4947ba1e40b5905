/*
 * Turns each call a script makes on the control into a call on the engine object in m_library.
 * Incoming strings mostly pass through NarrowArgument to become UTF-8, and results go back as
 * newly allocated strings. A method answers S_OK or S_FALSE, while the reason for a failure stays
 * in the engine's error record, where get_GetErrorCode and get_GetErrorDescription read it.
 * Results of unknown length are fetched in two calls, the first for the size and the second for
 * the content. One order matters here: Sign depends on a flag that SetCertificateDatabase leaves
 * behind.
 */
#include "CKZ4XADES.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ControlErrorTexts.h"
#include "ControlTexts.h"

namespace kz4::activex {

namespace dsp = kz4::dispatch;

namespace {

// SignXadesT's mode that makes the engine take its document argument as a parsed document
// object: a script can only hand over text, so that mode is refused.
constexpr int16_t kStampParsedDocument = 0x80;

// S_FALSE is a success code in COM, so a caller that only tests for a negative HRESULT takes a
// failed call for a good one. It has to compare with S_OK or read the error code.
HRESULT Outcome(bool succeeded) { return succeeded ? dsp::S_OK : dsp::S_FALSE; }

}  // namespace

// The engine is created with the control and is not replaced in these methods, which is why they
// use m_library without a null check.
CKZ4XADES::CKZ4XADES() : m_library(std::make_unique<EarlierXAdES>()) {}

CKZ4XADES::~CKZ4XADES() = default;

// Errors found before a method is reached go into the same record as the engine's own, so
// get_GetErrorCode reports both kinds.
void CKZ4XADES::RecordError(uint32_t code) { m_library->RecordCallerError(code); }

// SignXadesT also uses this for its refused mode, so that refusal and a null out pointer leave the
// same error code.
HRESULT CKZ4XADES::RefuseNull() {
  m_library->RecordCallerError(KZ4ER_INVALID_ARGUMENT);
  return dsp::S_FALSE;
}

// The return value is the same as for an ordinary failure; only the recorded code tells the caller
// that the member does nothing.
HRESULT CKZ4XADES::NotImplemented() {
  m_library->RecordCallerError(KZ4ER_NOT_IMPLEMENTED);
  return dsp::S_FALSE;
}

HRESULT CKZ4XADES::GetInterfaceSafetyOptions(dsp::Guid iid, uint32_t* supported, uint32_t* enabled) {
  // Both pointers are needed. This is answered with the failing code E_FAIL, not with the S_FALSE
  // that RefuseNull gives.
  if (supported == nullptr || enabled == nullptr) {
    m_library->RecordCallerError(KZ4ER_INVALID_ARGUMENT);
    return dsp::E_FAIL;
  }
  return m_objectSafety.GetOptions(Query(), iid, supported, enabled);
}

HRESULT CKZ4XADES::SetSignatureFile(int16_t nMode, BSTR bstrData) {
  // The temporary NarrowArgument lives until the end of the full expression, so the pointer from
  // Get() is valid for the whole engine call but not after it. The other one-line forwards rely on
  // this too.
  return Outcome(m_library->SetSignatureFile(nMode, NarrowArgument(bstrData).Get()));
}

HRESULT CKZ4XADES::SetXMLToSign(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) {
  return Outcome(m_library->SetXMLToSign(nMode, NarrowArgument(bstrReferenceURI).Get(), NarrowArgument(bstrData).Get()));
}

HRESULT CKZ4XADES::SetXMLToSignU(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) {
  // The strings are handed over as UTF-16, without the UTF-8 conversion that SetXMLToSign makes.
  return Outcome(m_library->SetXMLToSign(int32_t{nMode}, static_cast<const char16_t*>(bstrReferenceURI),
                                         static_cast<const char16_t*>(bstrData)));
}

// The second argument is 3 if the last SetCertificateDatabase call got three non-null strings, and
// 2 otherwise, so a database has to be named before signing.
HRESULT CKZ4XADES::Sign(int16_t nMode) { return Outcome(m_library->Sign(nMode, m_certificateDatabase ? 3 : 2)); }

HRESULT CKZ4XADES::SetFileToSign(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) {
  return Outcome(m_library->SetFileToSign(nMode, NarrowArgument(bstrReferenceURI).Get(), NarrowArgument(bstrData).Get()));
}

HRESULT CKZ4XADES::FetchSigned(int32_t mode, std::string& text, bool& secondCallOk) {
  uint32_t size = 0;
  // With a null buffer this call only asks for the size. Its result is ignored because a size
  // still at 0 already means there is nothing to fetch.
  m_library->GetSigned(nullptr, &size, mode);
  if (size == 0) {
    return dsp::S_FALSE;
  }
  // The extra byte keeps a terminating zero behind the content: a size of 10 gives 11 bytes, of
  // which at most 10 reach the text.
  std::string buffer(size + 1, '\0');
  // The outcome is passed back apart from the return value because the two callers treat a failed
  // second call differently. The engine may also change size here, so the copy below is capped at
  // the size first announced: if 10 grew to 12, still only 10 bytes are copied.
  secondCallOk = m_library->GetSigned(buffer.data(), &size, mode);
  text.assign(buffer.data(), std::min<size_t>(size, buffer.size() - 1));
  return dsp::S_OK;
}

HRESULT CKZ4XADES::GetSigned(BSTR* pbstrDocument) {
  if (pbstrDocument == nullptr) {
    return RefuseNull();
  }
  std::string text;
  bool secondCallOk = false;
  if (FetchSigned(1, text, secondCallOk) != dsp::S_OK) {
    *pbstrDocument = NewStringFromNarrow("");
    return dsp::S_FALSE;
  }
  // No string is stored on this path, whereas GetBase64Signed stores what it fetched and reports
  // the failure afterwards.
  if (!secondCallOk) {
    return dsp::S_FALSE;
  }
  *pbstrDocument = NewStringFromNarrow(text);
  return dsp::S_OK;
}

HRESULT CKZ4XADES::GetBase64Signed(BSTR* pbstrDocument) {
  if (pbstrDocument == nullptr) {
    return RefuseNull();
  }
  std::string text;
  bool secondCallOk = false;
  if (FetchSigned(2, text, secondCallOk) != dsp::S_OK) {
    *pbstrDocument = NewStringFromNarrow("");
    return dsp::S_FALSE;
  }
  *pbstrDocument = NewStringFromBytes(text);
  // The string has been stored by now, so S_FALSE can come together with a non-empty document.
  // NewStringFromBytes widens each byte by itself, which is enough for base64 because it is plain
  // ASCII.
  return Outcome(secondCallOk);
}

// Verification has no loader of its own: this makes the same engine call as SetSignatureFile.
HRESULT CKZ4XADES::SetXMLToVerify(int16_t nMode, BSTR bstrURIorData) {
  return Outcome(m_library->SetSignatureFile(nMode, NarrowArgument(bstrURIorData).Get()));
}

// Despite the U, the text is narrowed to UTF-8 here as well, unlike in SetXMLToSignU.
HRESULT CKZ4XADES::SetXMLToVerifyU(int16_t nMode, BSTR bstrURIorData) { return SetXMLToVerify(nMode, bstrURIorData); }

HRESULT CKZ4XADES::SetFileToVerify(int16_t, BSTR, BSTR) { return NotImplemented(); }

HRESULT CKZ4XADES::GetNumberOfSignatures(int32_t* pNumber) {
  if (pNumber == nullptr) {
    return RefuseNull();
  }
  return Outcome(m_library->GetNumberOfSignatures(pNumber));
}

HRESULT CKZ4XADES::VerifySignature(int16_t nNumber, int32_t* pbStatus) {
  if (pbStatus == nullptr) {
    return RefuseNull();
  }
  // The status is read as well as written: the caller's incoming value is what the engine finds in
  // flag, so it must be initialised before the call.
  bool flag = *pbStatus != 0;
  if (!m_library->VerifySignature(nNumber, &flag)) {
    *pbStatus = 0;
    return dsp::S_FALSE;
  }
  *pbStatus = flag ? 1 : 0;
  return dsp::S_OK;
}

HRESULT CKZ4XADES::VerifyCertificate(int16_t nNumber, BSTR bstrDate, int32_t* pbStatus) {
  if (pbStatus == nullptr) {
    return RefuseNull();
  }
  bool flag = *pbStatus != 0;
  // Unlike in VerifySignature, the status is stored whatever the engine returned, so it has to be
  // read together with the HRESULT.
  const bool succeeded = m_library->VerifyCertificate(nNumber, NarrowArgument(bstrDate).Get(), &flag);
  *pbStatus = flag ? 1 : 0;
  return Outcome(succeeded);
}

HRESULT CKZ4XADES::VerifyCertificateEx(int16_t nNumber, BSTR bstrDate, int32_t bInstallCRl, int32_t bCheckOCSP,
                                       int32_t nLimit, int32_t* pbCheckCerts) {
  // Any non-zero number counts as true, so both 1 and the automation value -1 switch an option on.
  // pbCheckCerts is passed on without a null check here.
  return Outcome(m_library->VerifyCertificate(int32_t{nNumber}, NarrowArgument(bstrDate).Get(), bInstallCRl != 0,
                                              bCheckOCSP != 0, nLimit, pbCheckCerts));
}

HRESULT CKZ4XADES::GetCertificate(int16_t nNumber, BSTR* pbstrCert) {
  if (pbstrCert == nullptr) {
    return RefuseNull();
  }
  uint32_t size = 0;
  // Size query first, as in FetchSigned; a size of 0 is the one case answered with S_FALSE, and
  // the caller then gets an empty string.
  m_library->GetCertificateNumber(nNumber, nullptr, &size);
  if (size == 0) {
    *pbstrCert = NewStringFromNarrow("");
    return dsp::S_FALSE;
  }
  std::string buffer(size + 1, '\0');
  m_library->GetCertificateNumber(nNumber, buffer.data(), &size);
  *pbstrCert = NewStringFromNarrow(std::string_view(buffer.data(), std::min<size_t>(size, buffer.size() - 1)));
  return dsp::S_OK;
}

HRESULT CKZ4XADES::SetFileContent(int16_t nMode, BSTR bstrReferenceURI, BSTR bstrData) {
  const NarrowArgument data(bstrData);
  // The content arrives as text and is passed on as its UTF-8 bytes, not as UTF-16 units.
  return Outcome(m_library->SetFileContent(nMode, NarrowArgument(bstrReferenceURI).Get(),
                                           reinterpret_cast<const unsigned char*>(data.Get()), 0));
}

HRESULT CKZ4XADES::SetOCSPAddress(int16_t nMode, BSTR bstrCertificate, BSTR bstrOCSPAddress) {
  return Outcome(
      m_library->SetOCSPAddress(nMode, NarrowArgument(bstrCertificate).Get(), NarrowArgument(bstrOCSPAddress).Get()));
}

HRESULT CKZ4XADES::SignXadesXL(int16_t nMode, BSTR bstrData) {
  return Outcome(m_library->SignXadesXL(nMode, NarrowArgument(bstrData).Get()));
}

HRESULT CKZ4XADES::SignXadesA(int16_t nMode, BSTR bstrData, BSTR bstrServer, BSTR bstrLogin, BSTR bstrPassword) {
  return Outcome(m_library->SignXadesA(nMode, NarrowArgument(bstrData).Get(), NarrowArgument(bstrServer).Get(),
                                       NarrowArgument(bstrLogin).Get(), NarrowArgument(bstrPassword).Get()));
}

// The engine answers with a number here, not a bool: a negative one is a failure, and 0 counts as
// success.
HRESULT CKZ4XADES::SetCommitmentType(int32_t nMode) { return Outcome(m_library->SetCommitmentType(nMode) >= 0); }

HRESULT CKZ4XADES::GetCommitmentType(int32_t* nMode) {
  if (nMode == nullptr) {
    return RefuseNull();
  }
  *nMode = m_library->GetCommitmentType();
  return dsp::S_OK;
}

HRESULT CKZ4XADES::GetTSCertificate(int16_t nMode, BSTR* cert) {
  if (cert == nullptr) {
    return RefuseNull();
  }
  *cert = NewStringFromNarrow("");
  // The caller already holds an empty string at this point, so the failing returns below leave a
  // valid one behind. A null buffer with 1 as the third argument asks for the size; the later call
  // passes 0 to fetch the bytes.
  int32_t size = m_library->ReadXadesTCertificate(nullptr, 0, 1, nMode, true);
  // A positive size is not enough: the call is also refused when the error record holds anything
  // but KZ4ER_OK.
  if (size <= 0 || m_library->GetLastError() != KZ4ER_OK) {
    return dsp::S_FALSE;
  }
  std::string buffer(static_cast<size_t>(size) + 1, '\0');
  size = m_library->ReadXadesTCertificate(reinterpret_cast<unsigned char*>(buffer.data()), size, 0, nMode, true);
  if (size <= 0 || m_library->GetLastError() != KZ4ER_OK) {
    return dsp::S_FALSE;
  }
  // Frees the empty string stored at the start, which would leak once the pointer is overwritten.
  win::SysFreeString(*cert);
  *cert = NewStringFromNarrow(std::string_view(buffer.data(), std::min<size_t>(static_cast<size_t>(size), buffer.size() - 1)));
  return dsp::S_OK;
}

HRESULT CKZ4XADES::GetTSDate(int16_t nMode, BSTR* date) {
  if (date == nullptr) {
    return RefuseNull();
  }
  *date = NewStringFromNarrow("");
  const int32_t size = m_library->GetDateTimeStamp(nullptr, 0, 1, nMode);
  if (size <= 0 || m_library->GetLastError() != KZ4ER_OK) {
    return dsp::S_FALSE;
  }
  std::string buffer(static_cast<size_t>(size) + 1, '\0');
  // The second call must return exactly the announced size. If 15 was announced and 14 comes back,
  // the caller keeps the empty string and gets S_FALSE, while GetTSCertificate accepts a shorter
  // result.
  if (m_library->GetDateTimeStamp(buffer.data(), size, 0, nMode) != size || m_library->GetLastError() != KZ4ER_OK) {
    return dsp::S_FALSE;
  }
  win::SysFreeString(*date);
  *date = NewStringFromNarrow(std::string_view(buffer.data(), static_cast<size_t>(size)));
  return dsp::S_OK;
}

HRESULT CKZ4XADES::SetCertificateSHA1(BSTR bstrCertSHA1) {
  return Outcome(m_library->SetCertificateSHA1(static_cast<const char16_t*>(bstrCertSHA1)));
}

HRESULT CKZ4XADES::SetCertificateDatabase(BSTR bstrDBConnectionString, BSTR bstrDBUsername, BSTR bstrDBPassword) {
  const NarrowArgument connection(bstrDBConnectionString);
  const NarrowArgument user(bstrDBUsername);
  const NarrowArgument password(bstrDBPassword);
  // The flag follows the arguments, not the result of SetDatabase. An empty string still counts as
  // given, and a later call with any null string clears the flag again for Sign.
  m_certificateDatabase = connection.Get() != nullptr && user.Get() != nullptr && password.Get() != nullptr;
  return Outcome(m_library->SetDatabase(connection.Get(), user.Get(), password.Get()));
}

HRESULT CKZ4XADES::InstallCRL(int16_t nMode, BSTR bstrCRL) {
  // The cast extends the sign, so a mode of -1 reaches the engine as 0xFFFFFFFF.
  return Outcome(m_library->InstallCRL(static_cast<uint32_t>(nMode), NarrowArgument(bstrCRL).Get()));
}

HRESULT CKZ4XADES::get_GetReferenceURI(BSTR* pVal) {
  if (pVal == nullptr) {
    return RefuseNull();
  }
  *pVal = NewStringFromNarrow("brak");
  // The caller gets the fixed text along with S_FALSE and the not-implemented error.
  return NotImplemented();
}

HRESULT CKZ4XADES::get_GetErrorCode(int32_t* pVal) {
  // Reading the code must not change it, so a null pointer is answered without a record.
  if (pVal == nullptr) {
    return dsp::E_POINTER;
  }
  *pVal = static_cast<int32_t>(m_library->GetLastError());
  return dsp::S_OK;
}

HRESULT CKZ4XADES::get_GetErrorDescription(BSTR* pVal) {
  if (pVal == nullptr) {
    return RefuseNull();
  }
  constexpr uint32_t kDescriptionLimit = 399;
  uint32_t size = 0;
  m_library->GetLastErrorDescription(&size, nullptr);
  // A size of 0 or 1 is taken as no description, and the text then comes from the fixed English
  // table.
  if (size >= 2) {
    // The whole description, then its first 399 bytes without a character cut in two.
    std::string buffer(size, '\0');
    m_library->GetLastErrorDescription(&size, buffer.data());
    // Stops at the first zero byte, so the terminator does not end up in the string. As an example
    // of the cut, a two-byte character at offsets 398 and 399 is dropped whole, leaving 398 bytes.
    const std::string_view fetched(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
    *pVal = NewStringFromNarrow(CutAtCharacter(fetched, kDescriptionLimit));
    return dsp::S_OK;
  }
  *pVal = NewStringFromNarrow(EnglishErrorText(m_library->GetLastError(), ErrorTable::XAdES));
  return dsp::S_OK;
}

HRESULT CKZ4XADES::SignXadesT(int16_t nMode, BSTR bstrData, BSTR bstrServer, BSTR bstrLogin, BSTR bstrPassword) {
  // Tests the bit, not the whole value, so 0x81 is refused just like 0x80, before the engine is
  // called.
  if ((nMode & kStampParsedDocument) != 0) {
    return RefuseNull();
  }
  const NarrowArgument data(bstrData);
  // The engine takes this argument as a non-const pointer. It points into the local UTF-8 copy, so
  // the caller's own string is out of its reach.
  return Outcome(m_library->SignXadesT(nMode, const_cast<char*>(data.Get()), NarrowArgument(bstrServer).Get(),
                                       NarrowArgument(bstrLogin).Get(), NarrowArgument(bstrPassword).Get()));
}

HRESULT CKZ4XADES::LogAllOperations(BSTR bstrLogFileName) {
  return Outcome(m_library->LogAllOperation(NarrowArgument(bstrLogFileName).Get()));
}

HRESULT CKZ4XADES::get_Version(BSTR* pVal) {
  if (pVal == nullptr) {
    return RefuseNull();
  }
  *pVal = NewStringFromNarrow("0.4");
  return dsp::S_OK;
}

}  // namespace kz4::activex
