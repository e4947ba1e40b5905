// KZ4Certificate: life cycle, loading, messages and the critical-extension members.
#include "KZ4Certificate.h"

#include <cstdarg>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "Base64.h"
#include "BoundaryGuard.h"
#include "CertContext.h"
#include "CertificateArmour.h"
#include "KZ4Capicom.h"
#include "KZ4LogFile.h"
#include "NameStrings.h"

namespace {

// Holds one certificate as a shared, read-only context and lets callers load, copy and query it.
// DER bytes, base64 text and the chooser window all end in m_certContext, which the extension
// members then read. Outcomes go to m_error, and Fail also sends its line to the borrowed log when
// one is set. GetCriticalExtensions has to fill m_extension before GetCriticalExtensionValue can
// return anything of this certificate. The loading and extension members wrap their whole body in
// a function try block whose handler returns through kz4::edge::Escaped with a fallback value.
kz4::certstore::CertContextPtr DecodeDer(const unsigned char* der, uint32_t length) {
  if (der == nullptr || length == 0) {
    return nullptr;
  }
  return kz4::certstore::CertContext::FromDer(std::span<const uint8_t>(der, length));
}

// At most `limit` bytes of UTF-8 text, not cutting a character in two.
std::string CutUtf8(const std::string& text, size_t limit) {
  // Returning early here also keeps text[end] below within the string, since limit is then smaller
  // than the size.
  if (text.size() <= limit) {
    return text;
  }
  size_t end = limit;
  // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the cut
  // would split a character, so the end moves back to that character's lead byte. With the bytes
  // 61 C3 A9 and limit 2, A9 moves the end to 1, C3 stops it, and only 61 is kept.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

}  // namespace

KZ4Certificate::KZ4Certificate() : m_logFile(nullptr), m_foundCertificate(nullptr) {}

// Delegates first, so the log and the found block are null before decoding. Bad input still yields
// an object, which holds no certificate; GetLastError tells the two cases apart.
KZ4Certificate::KZ4Certificate(const unsigned char* der, uint32_t length) : KZ4Certificate() {
  m_certContext = DecodeDer(der, length);
  m_error.SetLastError(m_certContext ? KZ4ER_OK : KZ4ER_INVALID_ARGUMENT, nullptr);
}

// The context is shared through its shared_ptr, but the log is a bare pointer, so the log must
// outlive the copies as well as the source.
KZ4Certificate::KZ4Certificate(const KZ4Certificate& other)
    : m_base64Text(other.m_base64Text),
      m_certContext(other.m_certContext),
      m_error(other.m_error),
      m_logFile(other.m_logFile),
      m_extension(other.m_extension),
      m_foundCertificate(nullptr),
      m_tslText(other.m_tslText),
      m_tslIssuerCert(other.m_tslIssuerCert),
      m_listOfListsText(other.m_listOfListsText),
      m_offeredIntermediates(other.m_offeredIntermediates),
      m_refusedIssuer(other.m_refusedIssuer),
      m_unlistedCertificate(other.m_unlistedCertificate),
      m_refusal(other.m_refusal) {}

KZ4Certificate& KZ4Certificate::operator=(const KZ4Certificate& other) {
  // Without this test, assigning an object to itself would reset its own m_foundCertificate to
  // null.
  if (this != &other) {
    m_base64Text = other.m_base64Text;
    m_certContext = other.m_certContext;
    m_error = other.m_error;
    m_logFile = other.m_logFile;
    m_extension = other.m_extension;
    m_foundCertificate = nullptr;
    m_tslText = other.m_tslText;
    m_tslIssuerCert = other.m_tslIssuerCert;
    m_listOfListsText = other.m_listOfListsText;
    m_offeredIntermediates = other.m_offeredIntermediates;
    m_refusedIssuer = other.m_refusedIssuer;
    m_unlistedCertificate = other.m_unlistedCertificate;
    m_refusal = other.m_refusal;
  }
  return *this;
}

KZ4Certificate::~KZ4Certificate() = default;

void KZ4Certificate::SetLogFile(KZ4LogFile* logFile) { m_logFile = logFile; }

uint32_t KZ4Certificate::GetVersion() { return 1; }

uint32_t KZ4Certificate::GetLastError() const { return m_error.GetLastError(); }

uint32_t KZ4Certificate::GetLastErrorDescription(uint32_t* size, char* buffer) const {
  return m_error.GetLastErrorDescription(size, buffer);
}

// The format is not expanded when there is no log, so callers need not test for one first.
void KZ4Certificate::Log(const char* format, ...) {
  if (m_logFile == nullptr) {
    return;
  }
  va_list args;
  va_start(args, format);
  m_logFile->LogV(format, args);
  va_end(args);
}

void KZ4Certificate::Fail(uint32_t code, const char* member, int line, const char* text) {
  m_error.SetLastError(code, nullptr);
  m_error.SetErrorDescription("KZ4Certificate::%s,line %d - %s", member, line, text);
  Log("KZ4Certificate::%s,line %d - %s", member, line, text);
}

// A code without a row in the table is still set and logged, with an empty text after the dash.
void KZ4Certificate::Fail(uint32_t code, const char* member, int line) {
  // The table's texts are literals, so each view ends at a terminator.
  const std::optional<kz4::core::ResultCode> row = kz4::core::FindResultCode(code);
  Fail(code, member, line, row ? row->failureText.data() : "");
}

// The result is borrowed: one taken from the held certificate may dangle once a loading member
// replaces it. It is null when no context is given and none is held.
const kz4::certstore::CertContext* KZ4Certificate::ContextOrHeld(
    const kz4::certstore::CertContext* context) const {
  return context != nullptr ? context : m_certContext.get();
}

bool KZ4Certificate::SetCertificate(const unsigned char* der, uint32_t length) try {
  // Assigned before the test, so a failed decode also lets go of the certificate held until now.
  m_certContext = DecodeDer(der, length);
  if (!m_certContext) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::SetCertificate", false);
}

bool KZ4Certificate::DuplicateContext(
    std::shared_ptr<const kz4::certstore::CertContext> context) try {
  m_certContext = std::move(context);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::DuplicateContext", false);
}

bool KZ4Certificate::SetBase64Encoded(const char* text) try {
  // Cleared before any check, so after a failure the text of an earlier call is not left behind.
  m_base64Text.clear();
  if (text == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT, "SetBase64Encoded", __LINE__);
    return false;
  }
  const std::optional<std::string> body = kz4::core::RemoveArmour(text);
  if (!body) {
    m_error.SetLastError(KZ4ER_BAD_DATA, "Error file format - kz4certificate-1.992");
    return false;
  }
  m_base64Text = *body;
  const std::vector<uint8_t> der = kz4::base64::Decode(m_base64Text);
  // The error record is not touched from here on, even when the body is no certificate, so neither
  // the return value nor GetLastError shows that case.
  m_certContext = kz4::certstore::CertContext::FromDer(der);
  if (m_certContext) {
    const std::string subject = CutUtf8(kz4::certstore::SimpleDisplayName(*m_certContext), 127);
    Log("KZ4Certificate::SetBase64Encoded done Subject: %s", subject.c_str());
  } else {
    Log("KZ4Certificate::SetBase64Encoded done");
  }
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::SetBase64Encoded", false);
}

bool KZ4Certificate::GetCriticalExtensions(uint32_t* kinds) try {
  if (!m_certContext) {
    return false;
  }
  return m_extension.Load(m_certContext.get(), kinds);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetCriticalExtensions", false);
}

// Reads m_extension, which the loading members do not reset: after a change of certificate,
// GetCriticalExtensions must run again or the values still belong to the former one.
bool KZ4Certificate::GetCriticalExtensionValue(uint32_t kind, uint32_t* size,
                                               unsigned char* buffer) try {
  if (!m_certContext) {
    return false;
  }
  switch (kind) {
    case KZ4_CRITICAL_KEY_USAGE:
      return m_extension.GetKeyUsage(size, buffer);
    case KZ4_CRITICAL_EXT_KEY_USAGE:
      return m_extension.GetExtKeyUsage(size, buffer);
    case KZ4_CRITICAL_CERT_POLICIES:
      return m_extension.GetCertPolicy(size, buffer);
    case KZ4_CRITICAL_BASIC_CONSTRAINTS: {
      int isCA = 0;
      int hasPathLength = 0;
      uint32_t pathLength = 0;
      const bool result = m_extension.GetBasicConstraints(&isCA, &hasPathLength, &pathLength);
      // Three values of four bytes each.
      constexpr uint32_t kLength = 12;
      // A size query: no bytes are written, and a null size is tolerated here only.
      if (buffer == nullptr) {
        if (size != nullptr) {
          *size = kLength;
        }
        return result;
      }
      if (size == nullptr || *size < kLength) {
        return false;
      }
      const uint32_t values[3] = {static_cast<uint32_t>(isCA), static_cast<uint32_t>(hasPathLength),
                                  pathLength};
      for (size_t i = 0; i < 3; ++i) {
        // Shifting fixes the byte order whatever the host's. A path length of 300 (0x12C) fills
        // bytes 8 to 11 with 2C 01 00 00.
        for (size_t b = 0; b < 4; ++b) {
          buffer[i * 4 + b] = static_cast<unsigned char>(values[i] >> (8 * b));
        }
      }
      *size = kLength;
      // Buffer and size are already written by now even if the getter returned false, so the bytes
      // count only when the result is true.
      return result;
    }
    default:
      return false;
  }
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetCriticalExtensionValue", false);
}

int KZ4Certificate::SelectCertificate() try {
  KZ4Capicom capicom;
  if (!capicom.isInitialized()) {
    return -1;
  }
  kz4::certstore::CertContextPtr chosen;
  long result = 0;
  // This inner try turns an exception from the chooser into a plain -2, so it does not reach the
  // outer handler and its use of m_error.
  try {
    result = capicom.selectCertificate(
        kz4::win::CAPICOM_CERTIFICATE_FIND_KEY_USAGE, kz4::win::Variant::FromInteger(0),
        "ZOLM - v1.0", "Wybierz certyfikat który będzie uzywany do złożenia podpisu.", &chosen,
        nullptr, 0);
  } catch (...) {
    return -2;
  }
  if (result == 0) {
    return -2;
  }
  if (!chosen) {
    return -3;
  }
  // The chosen context is moved into the object, and the certificate held before stays in place on
  // every earlier return.
  return DuplicateContext(std::move(chosen)) ? 0 : -4;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::SelectCertificate", -2);
}
