// The analysis object's readers of the loaded document.
#include "AnalizeSign.h"
#include "AnalizeSignLog.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XML.h"
#include "TextConversions.h"
#include "TimeStampReading.h"

namespace {

// The engine's answers that the analysis maps to codes of its own.
constexpr int kEngineUnreadable = -2;
constexpr int kEngineNoSignerCertificate = -4;
// Moves the engine's forms up by two, so form 0 is answered as 2 and form 3 as 5. That leaves 0
// for "no XML" and 1 for XML without a recognised form.
constexpr int kFormOffset = 2;
// Size of the first try in ReadCertificate; a longer certificate costs a second call.
constexpr int32_t kFirstBuffer = 1024;

// The text a getter of the form (buffer, size) -> length copies, asked for its length first.
template <typename Getter>
std::string TwoCallText(Getter getter) {
  // A null buffer asks for the length. The second call must report the same length, otherwise the
  // text is dropped rather than returned cut short.
  const int32_t length = getter(nullptr, 0);
  if (length <= 0) {
    return {};
  }
  // One byte more than the getter is told about leaves room for a terminator; the resize below
  // takes it off again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  if (getter(text.data(), length) != length) {
    return {};
  }
  text.resize(static_cast<size_t>(length));
  return text;
}

// The text after an XML declaration, when something follows it.
std::string WithoutDeclaration(std::string text) {
  if (text.find("<?xml") == std::string::npos) {
    return text;
  }
  const size_t end = text.find("?>");
  // Text that ends with the declaration is kept whole, so the result is not emptied. The erase
  // starts at 0, so anything before the declaration, such as a byte order mark, goes with it.
  if (end != std::string::npos && text.size() - end > 2) {
    text.erase(0, end + 2);
  }
  return text;
}

}  // namespace

// Gives the whole signed document as wide text. The engine is asked twice, first for the size and
// then for the text; an empty answer covers no engine, a failed call and a size of zero.
std::u16string AnalizeSign::GetSign() {
  LogAnalizeStart(u"GetSign", u"1.201");
  uint32_t size = 0;
  if (!m_pXades || !m_pXades->GetSigned(nullptr, &size, 1) || size == 0) {
    LogAnalizeEnd(u"GetSign", u"1.205", u"null");
    return {};
  }
  std::string text(size + 1, '\0');
  if (!m_pXades->GetSigned(text.data(), &size, 1)) {
    LogAnalizeEnd(u"GetSign", u"1.209", u"null");
    return {};
  }
  // The second call may write the size again, so the text is cut to the value it left, without the
  // spare byte.
  text.resize(size);
  LogAnalizeEnd(u"GetSign", u"1.212", LogNumber(size));
  return WideFromNarrow(text);
}

// Fetches the document as GetSign does, but keeps it narrow and hands it back to the engine, which
// returns the signature's XML from it. Parse checks that text against the schemas.
std::string AnalizeSign::GetXmlSign() {
  LogAnalizeStart(u"GetXmlSign", u"1.221");
  uint32_t size = 0;
  if (!m_pXades || !m_pXades->GetSigned(nullptr, &size, 1) || size == 0) {
    LogAnalizeEnd(u"GetXmlSign", u"1.225", u"null");
    return {};
  }
  std::string document(size + 1, '\0');
  if (!m_pXades->GetSigned(document.data(), &size, 1)) {
    LogAnalizeEnd(u"GetXmlSign", u"1.229", u"null");
    return {};
  }
  document.resize(size);
  const std::string signature = TwoCallText([&](char* buffer, int32_t length) {
    return m_pXades->GetSignXml(document.c_str(), buffer, length);
  });
  LogAnalizeEnd(u"GetXmlSign", u"1.235",
                signature.empty() ? u"null" : LogNumber(static_cast<long long>(signature.size())));
  return signature;
}

// Answers -1 when the signer's certificate is missing, 0 for no XML, 1 for XML without a
// recognised form, and 2 or more for a form. It creates the engine if there is none; the other
// readers here only answer empty or a failure value without one, so this call belongs before them.
int AnalizeSign::GetXadesType() {
  LogAnalizeStart(u"GetXadesType", u"1.241", LogNumber(m_nMode));
  if (!m_pXades) {
    m_pXades = std::make_unique<KZ4XAdES>();
  }
  // The declaration is removed once, so the XML check and the engine work on the same text.
  const std::string text = WithoutDeclaration(NarrowFromWide(m_strSource));
  KZ4XML document;
  if (!document.SetXMLDocument(m_nMode, text.c_str(), false, false)) {
    LogAnalizeEnd(u"GetXadesType", u"1.248", u"0");
    return 0;
  }
  const int32_t form = m_pXades->GetXadesType(m_nMode, text.c_str(), 0);
  // Must come before the general mapping of negative answers, which would turn it into 1.
  if (form == kEngineNoSignerCertificate) {
    LogAnalizeEnd(u"GetXadesType", u"1.252", u"-1");
    return -1;
  }
  // The document object keeps an address unread, so a file that cannot be read or is no XML
  // shows only here; callers take 1 for an XML document they may embed, so it answers 0.
  const bool noXml = form == kEngineUnreadable ||
                     (form < 0 && m_pXades->GetLastError() == KZ4ER_FILE_NOT_FOUND);
  // A form of 2 gives 4; an unreadable document gives 0; another negative answer gives 1 unless
  // the engine's last error is a file not found.
  const int answer = form >= 0 ? form + kFormOffset : (noXml ? 0 : 1);
  LogAnalizeEnd(u"GetXadesType", u"1.256", LogNumber(answer));
  return answer;
}

int AnalizeSign::GetNumberOfSign() {
  LogAnalizeStart(u"GetNumberOfSign", u"1.261");
  int32_t count = -1;
  if (!m_pXades || !m_pXades->GetNumberOfSignatures(&count)) {
    // Set again because a failed call may have changed the count; -1 stays distinct from a
    // document with 0 signatures.
    count = -1;
  }
  LogAnalizeEnd(u"GetNumberOfSign", u"1.265", LogNumber(count));
  return count;
}

// A non-empty id picks the certificate of a countersignature and n is then ignored; with an empty
// id, n is the signature's number. The output is cleared first, so a failure leaves it empty.
int AnalizeSign::GetCertificate(const std::u16string& id, std::vector<uint8_t>& outDer, int n) {
  LogAnalizeStart(u"GetCertificate", u"1.271", id.empty() ? LogNumber(n) : id);
  outDer.clear();
  if (!m_pXades) {
    LogAnalizeEnd(u"GetCertificate", u"1.273", u"-1");
    return -1;
  }
  std::string base64;
  if (!id.empty()) {
    const char* text = m_pXades->GetCountersignedCert(NarrowFromWide(id).c_str());
    if (text == nullptr) {
      LogAnalizeEnd(u"GetCertificate", u"1.276", u"-1");
      return -1;
    }
    base64 = text;
  } else {
    uint32_t length = 0;
    if (!m_pXades->GetCertificateNumber(n, nullptr, &length) || length == 0) {
      LogAnalizeEnd(u"GetCertificate", u"1.281", u"-1");
      return -1;
    }
    base64.assign(length + 1, '\0');
    if (!m_pXades->GetCertificateNumber(n, base64.data(), &length)) {
      LogAnalizeEnd(u"GetCertificate", u"1.284", u"-1");
      return -1;
    }
    // Cut to the reported length so that the decoder does not see the spare zero bytes.
    base64.resize(length);
  }
  outDer = DecodeBase64W(WideFromNarrow(base64));
  LogAnalizeEnd(u"GetCertificate", u"1.288", u"0");
  return 0;
}

// Unlike GetCertificate, this also stores the certificate in m_signerCert. A failed read leaves
// the earlier value there.
std::vector<uint8_t> AnalizeSign::ReadCertificate() {
  LogAnalizeStart(u"ReadCertificate", u"1.291");
  std::vector<uint8_t> der(kFirstBuffer);
  int32_t length = m_pXades ? m_pXades->GetCertificate(der.data(), kFirstBuffer) : 0;
  // The engine answers the length needed when the buffer is too small: for 1500 bytes the buffer
  // grows to 1500 and the second call must answer exactly 1500, or the certificate counts as
  // absent. A length above the first buffer can come only from the engine, so the pointer is not
  // null here.
  if (length > kFirstBuffer) {
    der.assign(static_cast<size_t>(length), 0);
    const int32_t size = length;
    length = m_pXades->GetCertificate(der.data(), size);
    if (length != size) {
      length = 0;
    }
  }
  if (length <= 0) {
    LogAnalizeEnd(u"ReadCertificate", u"1.297", u"null");
    return {};
  }
  der.resize(static_cast<size_t>(length));
  m_signerCert = der;
  LogAnalizeEnd(u"ReadCertificate", u"1.299", LogNumber(length));
  return der;
}

std::u16string AnalizeSign::GetSignTime() {
  LogAnalizeStart(u"GetSignTime", u"1.301");
  const std::string time = SigningTimeDisplayText(m_pXades ? TwoCallText([&](char* buffer, int32_t size) {
    return m_pXades->GetSignTime(buffer, size);
  })
                                                              : std::string());
  LogAnalizeEnd(u"GetSignTime", u"1.309", time.empty() ? u"null" : WideFromNarrow(time));
  return WideFromNarrow(time);
}

// Gives both the identifier and the engine's type for it; with no commitment the identifier is
// empty and the answer 0.
int AnalizeSign::GetCommitmentType(std::u16string& outIdentifier) {
  LogAnalizeStart(u"GetCommitmentType", u"1.311");
  outIdentifier.clear();
  const char* value = m_pXades ? m_pXades->GetCommitmentValue() : nullptr;
  if (value == nullptr) {
    LogAnalizeEnd(u"GetCommitmentType", u"1.314", u"0");
    return 0;
  }
  // Copied before the engine is called again, so the text no longer depends on the engine's
  // pointer.
  const std::string identifier = value;
  outIdentifier = WideFromNarrow(identifier);
  const int type = m_pXades->GetCommitmentType(identifier.c_str());
  LogAnalizeEnd(u"GetCommitmentType", u"1.318", LogNumber(type));
  return type;
}

int AnalizeSign::GetEpesVerify() {
  LogAnalizeStart(u"GetEpesVerify", u"1.321");
  const int outcome = m_pXades ? m_pXades->GetEpesVerify() : 0;
  LogAnalizeEnd(u"GetEpesVerify", u"1.323", LogNumber(outcome));
  return outcome;
}

// The log gets only the length of the address; 0 there means that none was found.
std::u16string AnalizeSign::GetPolicyAddress() {
  LogAnalizeStart(u"GetPolicyAddress", u"1.325");
  const char* value = m_pXades ? m_pXades->GetPolicyAddress() : nullptr;
  std::u16string address = value != nullptr ? WideFromNarrow(value) : std::u16string();
  LogAnalizeEnd(u"GetPolicyAddress", u"1.327", LogNumber(static_cast<int>(address.size())));
  return address;
}

int AnalizeSign::GetPrefix(std::string& outXadesPrefix, std::string& outDsPrefix) {
  LogAnalizeStart(u"GetPrefix", u"1.331");
  outXadesPrefix.clear();
  outDsPrefix.clear();
  if (!m_pXades) {
    LogAnalizeEnd(u"GetPrefix", u"1.333", u"-1");
    return -1;
  }
  uint32_t xadesSize = 0;
  uint32_t dsSize = 0;
  // The first call asks for both sizes at once. Either may be 0, as a document can use a default
  // namespace; the extra byte below still gives the second call a real buffer.
  int32_t result = m_pXades->GetPrefixEx(nullptr, &xadesSize, nullptr, &dsSize, nullptr);
  if (result >= 0) {
    std::string xades(xadesSize + 1, '\0');
    std::string ds(dsSize + 1, '\0');
    result = m_pXades->GetPrefixEx(xades.data(), &xadesSize, ds.data(), &dsSize, nullptr);
    if (result >= 0) {
      // Both outputs are set together after the second call succeeds, so a failure leaves both
      // empty.
      outXadesPrefix = xades.substr(0, xadesSize);
      outDsPrefix = ds.substr(0, dsSize);
    }
  }
  LogAnalizeEnd(u"GetPrefix", u"1.339", LogNumber(result));
  return result;
}

// Only an engine answer of 0 is success; every other answer, like a missing engine, becomes -1.
int AnalizeSign::InsertDataInXadesXL(const std::u16string& xml) {
  LogAnalizeStart(u"InsertDataInXadesXL", u"1.341");
  const int result =
      m_pXades && m_pXades->InsertDataInXadesXL(NarrowFromWide(xml).c_str()) == 0 ? 0 : -1;
  LogAnalizeEnd(u"InsertDataInXadesXL", u"1.345", LogNumber(result));
  return result;
}

int AnalizeSign::DeleteDataFromXadesXL() {
  LogAnalizeStart(u"DeleteDataFromXadesXL", u"1.1845");
  // Here only negative answers are failures, unlike the insert and replace calls, which accept 0
  // alone.
  if (!m_pXades || m_pXades->DeleteDataFromXadesXL() < 0) {
    LogAnalizeEnd(u"DeleteDataFromXadesXL", u"1.1849", u"-1");
    return -1;
  }
  LogAnalizeEnd(u"DeleteDataFromXadesXL", u"1.1852", u"0");
  return 0;
}

// The number goes to the engine as given, without a range check, and the edited text is converted
// to narrow text first.
int AnalizeSign::ReplaceDataInXadesXL(int n, const std::u16string& edited) {
  LogAnalizeStart(u"ReplaceDataInXadesXL", u"1.1855", LogNumber(n));
  const int result =
      m_pXades && m_pXades->ReplaceDataInXadesXL(n, NarrowFromWide(edited).c_str()) == 0 ? 0 : -1;
  LogAnalizeEnd(u"ReplaceDataInXadesXL", u"1.1859", LogNumber(result));
  return result;
}
