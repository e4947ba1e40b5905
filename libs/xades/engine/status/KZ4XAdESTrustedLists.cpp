// Trusted lists: the list of trusted lists and a national list held as texts, handed to the
// core's certificate object, which believes a list only after its XML signature verifies.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "BoundaryGuard.h"
#include "CertificateStatusSteps.h"
#include "KZ4Certificate.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCertificate.h"
#include "document/KZ4XMLSignature.h"
#include "TrustedListRun.h"
#include "TrustedListSettings.h"

namespace {

constexpr int32_t kTslFromAddress = 0;
constexpr int32_t kTslText = 1;
constexpr int32_t kNationalListKind = 1;
constexpr unsigned long kCheckThroughListOfLists = 0;

// A list text starts at its first '<': a byte-order mark or anything else before it goes.
std::string FromFirstTag(const std::string& text) {
  // Text without a tag comes back empty, which ReadTrustedList takes as a failed read.
  const size_t start = text.find('<');
  return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

// Loads a list and files it by its address. After a successful read exactly one of m_tslText3 and
// m_tslText1 is filled; after a failed one both keep their former content.
bool KZ4XAdES::ReadTrustedList(const char* address) {
  // Read once in a verification run (TrustedListRun): every part of it is judged on the same list.
  const std::optional<std::string> read =
      kz4::core::ReadTrustedListOnce(address, [this, address]() -> std::optional<std::string> {
        std::vector<unsigned char> bytes;
        if (ReadFileDocument(0, address, bytes) != 0) {
          return std::nullopt;
        }
        return std::string(bytes.begin(), bytes.end());
      });
  if (!read) {
    m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
    return false;
  }
  const std::string text = FromFirstTag(*read);
  // An answer without any markup (an HTTP error page in plain text) is no list: keep the held.
  if (text.empty()) {
    m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
    return false;
  }
  // The comparison is by exact characters, so an address spelled differently from the configured
  // one is held as a national list, even if it leads to the same document.
  if (address == kz4::core::CurrentTrustedListSettings().listOfListsAddress) {
    m_tslText3 = text;
    m_tslText1.clear();
  } else {
    m_tslText3.clear();
    m_tslText1 = text;
  }
  return true;
}

// Returns 0 when done, -1 when the list cannot be read and -2 for an unknown mode. A null or empty
// source drops both held lists, whatever the mode.
int32_t KZ4XAdES::SetTsl(const char* source, int32_t mode) try {
  if (source == nullptr || *source == '\0') {
    m_tslText1.clear();
    m_tslText3.clear();
    return 0;
  }
  if (mode == kTslFromAddress) {
    return ReadTrustedList(source) ? 0 : -1;
  }
  // The text is taken as given and m_tslText3 stays, so this is the way to hold a national list
  // together with the list of lists.
  if (mode == kTslText) {
    m_tslText1 = source;
    return 0;
  }
  m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
  return -2;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetTsl", -1);
}

// Kind 1 gives the national list, or the list of lists when no national one is held. Other kinds
// give m_tslText2, the issuer certificate left by the last successful CheckTsl; a signer verdict
// or a new CheckTsl empties it.
int32_t KZ4XAdES::GetTsl(char* buffer, int32_t size, int32_t kind) try {
  const std::string& text =
      kind == kNationalListKind ? (m_tslText1.empty() ? m_tslText3 : m_tslText1) : m_tslText2;
  if (text.size() > INT32_MAX) {
    return 0;
  }
  // The length is returned whether or not the text was copied, so a call with a null buffer serves
  // to measure it.
  const int32_t length = static_cast<int32_t>(text.size());
  if (buffer != nullptr && size >= length) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  return length;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetTsl", 0);
}

// Yields the certificate text, or a negative code that CheckTsl returns unchanged. With a negative
// signatureIndex the document itself is the certificate text; otherwise it is a signature document
// whose signer is looked up.
std::variant<std::string, int32_t> KZ4XAdES::CertificateTextToCheck(
    const char* document, int32_t documentMode, int32_t signatureIndex,
    const char* countersignatureId) {
  if (signatureIndex < 0) {
    return std::string(document);
  }
  // A separate object loads the document, so the signature document and held lists of this one
  // stay as they are. Only the error code is carried over.
  KZ4XAdES loaded;
  if (!loaded.SetSignatureFile(documentMode, document)) {
    m_error.SetLastError(loaded.GetLastError(), nullptr);
    return -2;
  }
  KZ4XMLSignature reader(loaded.m_signatureDocument.c_str(), signatureIndex);
  // A countersignature id outranks the index; the index selects only when the id is null or empty.
  if (countersignatureId != nullptr && *countersignatureId != '\0') {
    reader.SelectById(countersignatureId);
  } else {
    reader.SelectByIndex(signatureIndex);
  }
  std::vector<unsigned char> certificate;
  if (reader.signatureKind < kSignatureKindXmlDsig ||
      reader.GetSignerCertificate(certificate) < 0 || certificate.empty()) {
    m_error.SetLastError(KZ4ER_XADES_TSL_NO_CERTIFICATE, nullptr);
    return -3;
  }
  return BytesToBase64Text(certificate);
}

// Finds the certificate, makes sure a list is held, checks one against the other and hands out the
// issuer certificate from the list. The codes -1 to -8 tell which step stopped it. On success
// issuer holds a zero-terminated text and m_tslText2 the same text for GetTsl.
int32_t KZ4XAdES::CheckTsl(const char* source, const char* document, int32_t documentMode,
                           int32_t signatureIndex, const char* countersignatureId,
                           unsigned long checkMode, std::vector<unsigned char>& issuer,
                           bool reload) try {
  m_tslText2.clear();
  issuer.clear();
  if (document == nullptr || *document == '\0') {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return -1;
  }
  // The source counts only together with reload; a null or empty one falls back to the configured
  // list of lists. Without reload the address is not used and the held texts are checked.
  const std::string address = reload && source != nullptr && *source != '\0'
                                  ? std::string(source)
                                  : kz4::core::CurrentTrustedListSettings().listOfListsAddress;
  std::variant<std::string, int32_t> text =
      CertificateTextToCheck(document, documentMode, signatureIndex, countersignatureId);
  if (const int32_t* failed = std::get_if<int32_t>(&text)) {
    return *failed;
  }
  std::string certificate = std::move(std::get<std::string>(text));
  // Cut at the first zero byte, since the checks below receive it as a C string; a text starting
  // with such a byte is thus caught as empty.
  certificate.resize(std::strlen(certificate.c_str()));
  if (certificate.empty()) {
    m_error.SetLastError(KZ4ER_XADES_TSL_EMPTY_CERTIFICATE, nullptr);
    return -4;
  }
  // Reloading replaces the held lists for later calls as well, not just for this check.
  if (reload) {
    if (!ReadTrustedList(address.c_str())) {
      return -5;
    }
  } else if (m_tslText1.empty() && m_tslText3.empty()) {
    m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
    return -6;
  }
  KZ4Certificate checker;
  checker.SetLogFile(m_log);
  // The order matters: the list of lists goes first, the national list second, as in
  // JudgeCertificate.
  checker.SetTsl(m_tslText3.c_str(), m_tslText1.c_str());
  // Mode 0 only looks the certificate up through the list of lists. Any other mode runs the core's
  // full verdict against the national list, at issuer level and without confirmations.
  if (checkMode == kCheckThroughListOfLists) {
    if (checker.CheckTsl(certificate.c_str(), kz4::xades::status::kTslListOfLists) < 0) {
      m_error.SetLastError(checker.GetLastError(), nullptr);
      return -7;
    }
  } else {
    checker.SetBase64Encoded(certificate.c_str());
    if (!checker.IsValid(nullptr, nullptr, kz4::xades::status::kCheckIssuerLevelOnly, nullptr,
                         kz4::xades::status::kTslNational)) {
      m_error.SetLastError(checker.GetLastError(), nullptr);
      return -8;
    }
  }
  // The first call measures, the second fills. A length of 1200 gives a buffer of 1201, with room
  // for the terminator; a negative length is raised to 0, so the buffer has one byte and found
  // ends up empty.
  const int length = checker.GetTslIssuerCert(nullptr, 0);
  std::string found(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  if (length > 0) {
    checker.GetTslIssuerCert(reinterpret_cast<unsigned char*>(found.data()), length + 1);
  }
  found.resize(std::strlen(found.c_str()));
  issuer.assign(found.begin(), found.end());
  // The terminator is part of the vector, so an empty result is one zero byte and not an empty
  // vector.
  issuer.push_back(0);
  m_tslText2 = found;
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return 0;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::CheckTsl", -1);
}

// The issuer vector is dropped here; callers of this overload get the certificate through GetTsl,
// which reads m_tslText2. A negative reload counts as no reload.
int32_t KZ4XAdES::CheckTsl(const char* source, int32_t reload, const char* document,
                           int32_t documentMode, int32_t signatureIndex,
                           const char* countersignatureId, unsigned long checkMode) try {
  std::vector<unsigned char> issuer;
  return CheckTsl(source, document, documentMode, signatureIndex, countersignatureId, checkMode,
                  issuer, reload > 0);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::CheckTsl", -1);
}

// Returns the extension texts of signer n as Base64 over one joined byte string, or null with the
// reason in the error record.
const char* KZ4XAdES::KZ4QCStatement(int32_t n, const char* /*reserved*/, int32_t kind) try {
  if (kind < 0 || kind > 3 || n < 0) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, "Invalid argument");
    return nullptr;
  }
  const std::optional<std::vector<unsigned char>> certificate = SignerCertificateNumber(n);
  if (!certificate) {
    return nullptr;
  }
  std::vector<std::vector<std::string>> rows;
  KZ4XMLCertificate(*certificate).DescribeCertificateExtensions(rows);
  std::vector<unsigned char> joined;
  // Each text ends with a zero byte and each row with one more, so a row of "a" and "bc" becomes
  // a, 0, b, c, 0, 0. A reader can split the rows at the double zero.
  for (const std::vector<std::string>& row : rows) {
    for (const std::string& text : row) {
      joined.insert(joined.end(), text.begin(), text.end());
      joined.push_back(0);
    }
    joined.push_back(0);
  }
  // Even an empty row adds its closing zero, so this is reached only when there were no rows.
  if (joined.empty()) {
    m_error.SetLastError(KZ4ER_XADES_QC_STATEMENT_NOT_FOUND, "QCStatement not found");
    return nullptr;
  }
  // A null result leaves the error record as it is; success is recorded only once there is a text
  // to return.
  const char* text = SetNarrowResult(BytesToBase64Text(std::move(joined)));
  if (text != nullptr) {
    m_error.SetLastError(KZ4ER_OK, nullptr);
  }
  return text;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::KZ4QCStatement", nullptr);
}

int32_t KZ4XAdES::CheckIssuerNccertAddress(int32_t n) try {
  SignerCertificateNumber(n);
  return 0;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::CheckIssuerNccertAddress", 0);
}
