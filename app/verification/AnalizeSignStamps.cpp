// The analysis object's time stamps and countersignatures.
#include "AnalizeSign.h"
#include "AnalizeSignLog.h"
#include "CertificateStatus.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "TextConversions.h"
#include "TimeStampReading.h"

namespace {

// GetCountersignedXadesType turns this one engine result into -1; every other negative result
// reaches its caller unchanged.
constexpr int kEngineNoSignerCertificate = -4;
// Shifts the engine's forms of 0 and above into the caller's numbering, so the smallest form a
// caller sees is 2.
constexpr int kFormOffset = 2;

}  // namespace

// The result is empty both without an engine and when no bytes were obtained, so a caller tests
// for emptiness alone. ReadIntoGrowingBuffer may run the lambda more than once; only its first run
// passes 1.
std::vector<uint8_t> AnalizeSign::ReadXadesTCertificate(int n) {
  LogAnalizeStart(u"ReadXadesTCertificate", u"1.501", LogNumber(n));
  std::vector<uint8_t> der;
  if (m_pXades) {
    der = ReadIntoGrowingBuffer([&](unsigned char* buffer, int32_t size, bool first) {
      // The first call reads the stamp from the document anew.
      return m_pXades->ReadXadesTCertificate(buffer, size, first ? 1 : 0, n, false);
    });
  }
  LogAnalizeEnd(u"ReadXadesTCertificate", u"1.509",
                der.empty() ? u"null" : LogNumber(static_cast<long long>(der.size())));
  return der;
}

int AnalizeSign::VerifyXadesT(int n) {
  LogAnalizeStart(u"VerifyXadesT", u"1.511", LogNumber(n));
  const int result = m_pXades ? m_pXades->VerifyXadesT(n) : -1;
  LogAnalizeEnd(u"VerifyXadesT", u"1.513", LogNumber(result));
  return result;
}

// Gives the stamp's time as display text, or an empty string when the certificate or the time
// cannot be had. The authority's certificate is the gate: it is read here only while m_tsaCert is
// empty, and one already held is kept.
std::u16string AnalizeSign::GetXadesTTimeStamp(int n) {
  LogAnalizeStart(u"GetXadesTTimeStamp", u"1.521", LogNumber(n));
  if (m_tsaCert.empty()) {
    m_tsaCert = ReadXadesTCertificate(n);
  }
  if (m_tsaCert.empty()) {
    LogAnalizeEnd(u"GetXadesTTimeStamp", u"1.525", u"null");
    return {};
  }
  // A null buffer asks for the length only. Zero is accepted as an empty time; a negative length
  // ends the method.
  const int32_t length = m_pXades->GetDateTimeStamp(nullptr, 0, 0, n);
  if (length < 0) {
    LogAnalizeEnd(u"GetXadesTTimeStamp", u"1.528", u"null");
    return {};
  }
  // One byte more than the reported length is allocated while the engine is told only the length,
  // and the resize below cuts the spare byte off. A length of 14 gives a buffer of 15 and a string
  // of 14.
  std::string time(static_cast<size_t>(length) + 1, '\0');
  if (m_pXades->GetDateTimeStamp(time.data(), length, 0, n) < 0) {
    LogAnalizeEnd(u"GetXadesTTimeStamp", u"1.531", u"null");
    return {};
  }
  time.resize(static_cast<size_t>(length));
  // The validation-data readers serve this document from now on.
  m_pXades->ReadDataXadesXL();
  int32_t count = 0;
  m_pXades->GetCRLFromXadesXL(nullptr, 0, 0, &count);
  m_pXades->GetCertFromXadesXL(nullptr, 0, 0, &count);
  m_pXades->GetOCSPFromXadesXL(nullptr, 0, 0, &count);
  const std::string display = TimeStampDisplayText(time);
  LogAnalizeEnd(u"GetXadesTTimeStamp", u"1.539",
                display.empty() ? u"null" : WideFromNarrow(display));
  return WideFromNarrow(display);
}

// Validation data carried in the document is asked first, and the engine only when that gives no
// status. The three result members are cleared before either path, so a finding of an earlier call
// cannot be taken for this one; they stay cleared when the carried data answers. Without a carried
// status and without an engine the answer is -1.
int AnalizeSign::VerifyXadesTCertificate(const std::u16string& date, int n, const std::vector<uint8_t>& authority,
                                         bool answered, const std::optional<kz4::core::Revocation>& revoked) {
  LogAnalizeStart(u"VerifyXadesTCertificate", u"1.541", date + u" " + LogNumber(n));
  m_laterRevocation.reset();
  m_judgedRevoked = false;
  m_withoutCrl.clear();
  int answer = -1;
  const std::optional<int> carried =
      authority.empty() ? std::nullopt
                        : StatusFromValidationData(authority, NarrowFromWide(date),
                                                   kz4::core::QualifiedPurpose::kTimeStampAuthority);
  if (carried) {
    answer = *carried;
  } else if (m_pXades) {
    // No CRL installed, no OCSP question, the certificate against its issuer only: the worker
    // checks CRLs and OCSP of the authority itself. A revocation its responder told is judged
    // by the engine against the token's genTime.
    bool valid = false;
    const std::string narrowDate = NarrowFromWide(date);
    // This form of the engine call needs the authority's certificate and something known about it.
    // The certificate goes into the good list only when it was answered for; with a revocation
    // alone the list is passed empty.
    if ((answered || revoked) && !authority.empty()) {
      std::vector<std::vector<unsigned char>> good;
      if (answered) {
        good.emplace_back(authority.begin(), authority.end());
      }
      m_pXades->VerifyXadesTCertificate(narrowDate.c_str(), &valid, false, n, good, revoked);
    } else {
      m_pXades->VerifyXadesTCertificate(0, narrowDate.c_str(), &valid, false, false, false, n);
    }
    // The answer comes from the engine's last error and not from `valid`, so the code is read
    // directly after the verification, before any other engine call.
    const uint32_t code = m_pXades->GetLastError();
    answer = CertificateStatusAnswer(code);
    // A later revocation is kept only beside an answer of 0 or more; a negative answer leaves it
    // empty.
    m_laterRevocation = answer >= 0 ? m_pXades->LaterRevocation() : std::nullopt;
    m_judgedRevoked = code == KZ4ER_CERTIFICATE_NOT_VALID_REVOKED;
    if (code == KZ4ER_NO_VALID_CRL) {
      m_withoutCrl = m_pXades->CertificateWithoutCrl();
    }
  }
  LogAnalizeEnd(u"VerifyXadesTCertificate", u"1.547", LogNumber(answer));
  return answer;
}

// Returns 0 with the text in outText, or -1 with outText empty. Clearing it first keeps a caller's
// old text from surviving a failure.
int AnalizeSign::GetCountersignedFile(const std::u16string& id, int n, std::u16string& outText) {
  LogAnalizeStart(u"GetCountersignedFile", u"1.551", id + u" " + LogNumber(n));
  outText.clear();
  // The narrowed id is a temporary that lives to the end of this statement, so its pointer is
  // valid for the call but not afterwards.
  const char* text =
      m_pXades ? m_pXades->GetCountersignedFile(NarrowFromWide(id).c_str(), n) : nullptr;
  if (text == nullptr) {
    LogAnalizeEnd(u"GetCountersignedFile", u"1.554", u"-1");
    return -1;
  }
  outText = WideFromNarrow(text);
  LogAnalizeEnd(u"GetCountersignedFile", u"1.557", u"0");
  return 0;
}

int AnalizeSign::GetCountersignedXadesType(const std::u16string& id, int n) {
  LogAnalizeStart(u"GetCountersignedXadesType", u"1.561", id + u" " + LogNumber(n));
  const char* held =
      m_pXades ? m_pXades->GetCountersignedFile(NarrowFromWide(id).c_str(), n) : nullptr;
  if (held == nullptr) {
    LogAnalizeEnd(u"GetCountersignedXadesType", u"1.564", u"-1");
    return -1;
  }
  // A copy of its own, so the question below does not rest on the pointer handed out by the
  // document's engine.
  const std::string text = held;
  // An engine object of its own for this one question.
  KZ4XAdES reader;
  const int32_t form = reader.GetXadesType(1, text.c_str(), 0);
  // An engine form of 1 is answered as 3, the missing signer certificate (-4) as -1, and another
  // failure such as -7 stays -7.
  const int answer = form >= 0 ? form + kFormOffset : (form == kEngineNoSignerCertificate ? -1 : form);
  LogAnalizeEnd(u"GetCountersignedXadesType", u"1.569", LogNumber(answer));
  return answer;
}

int AnalizeSign::VerifyCountersigned(const std::u16string& id) {
  LogAnalizeStart(u"VerifyCountersigned", u"1.571", id);
  const int result = m_pXades ? m_pXades->VerifyCountersigned(NarrowFromWide(id).c_str()) : -1;
  LogAnalizeEnd(u"VerifyCountersigned", u"1.573", LogNumber(result));
  return result;
}

int AnalizeSign::GetCountersignedChildren(const std::u16string& id, int n) {
  LogAnalizeStart(u"GetCountersignedChildren", u"1.581", id + u" " + LogNumber(n));
  const int count =
      m_pXades ? m_pXades->GetCountersignedChildren(NarrowFromWide(id).c_str(), n) : -1;
  LogAnalizeEnd(u"GetCountersignedChildren", u"1.583", LogNumber(count));
  return count;
}

std::u16string AnalizeSign::GetCountersignedIdChild(int n, int i, const std::u16string& id) {
  LogAnalizeStart(u"GetCountersignedIdChild", u"1.591",
                  LogNumber(n) + u" " + LogNumber(i) + u" " + id);
  // The engine takes the id first, then i, then n, while this method takes n, i and the id;
  // swapping the two integers would still compile. No child and an empty id both come out as an
  // empty string.
  const char* child =
      m_pXades ? m_pXades->GetCountersignedIdChild(NarrowFromWide(id).c_str(), i, n) : nullptr;
  const std::u16string answer = child != nullptr ? WideFromNarrow(child) : std::u16string();
  LogAnalizeEnd(u"GetCountersignedIdChild", u"1.595", answer.empty() ? u"null" : answer);
  return answer;
}
