// What the certificate-status checks use besides the certificate: CRLs installed into the
// user's CA store and the OCSP responders registered for particular certificates.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AddressReader.h"
#include "common/Base64Text.h"
#include "BoundaryGuard.h"
#include "CertificateArmour.h"
#include "KZ4Certificate.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCertificate.h"

namespace {

// A bit that is combined with one of the two kinds below: mode 0x10 only clears, while 0x15 clears
// and then registers a certificate from a file.
constexpr int32_t kClearPairs = 0x10;
constexpr int32_t kCertificateText = 4;
constexpr int32_t kCertificateFile = 5;

// The certificate file of SetOCSPAddress: a local file read whole, or an "http://" download.
constexpr kz4::address::Rule kCertificateFileRule{
    kz4::address::WebLetters::kAnyCase, 0, true, true, false, kz4::address::FileBound::kWholeFile};

// The fixed text of a certificate file that cannot be read.
const char* FileFailureText(kz4::address::Failure failure) {
  switch (failure) {
    case kz4::address::Failure::kNoAddress:
    case kz4::address::Failure::kFileNotOpened:
      return "Unable to read file - kz4certificate-1.95";
    case kz4::address::Failure::kWebOpen:
      return "Unable to read file - kz4certificate-1.125";
    case kz4::address::Failure::kWebRequest:
    case kz4::address::Failure::kWebClose:
      return "Unable to read file - kz4certificate-1.114";
    default:
      return "Unable to read file - kz4certificate-1.110";
  }
}

// Parsing alone is not enough: the reader must also find a version. SetOCSPAddress uses this to
// tell a DER file from a text file.
bool IsCertificate(const std::vector<unsigned char>& bytes) {
  KZ4XMLCertificate reader;
  return !bytes.empty() && reader.SetDer(bytes) >= 0 && !reader.GetVersion().empty();
}

}  // namespace

// Works through a temporary core object and copies its code and text into m_error, so each call
// replaces the record of the one before.
bool KZ4XAdES::InstallCRL(uint32_t mode, const char* source) try {
  KZ4Certificate installer;
  installer.SetLogFile(m_log);
  const bool installed = installer.InstallCRL(mode, source);
  uint32_t size = 0;
  // The first call, without a buffer, asks for the size and the second fills the text, which is
  // then cut at its terminator.
  installer.GetLastErrorDescription(&size, nullptr);
  std::string text(size, '\0');
  if (size > 0) {
    installer.GetLastErrorDescription(&size, text.data());
    text.resize(std::strlen(text.c_str()));
  }
  const uint32_t code = installer.GetLastError();
  // A text with code 0 is still recorded; only the absence of both counts as plain success.
  if (code == 0 && text.empty()) {
    m_error.SetLastError(KZ4ER_OK, nullptr);
  } else {
    m_error.SetLastError(code, text.empty() ? nullptr : text.c_str());
  }
  return installed;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::InstallCRL", false);
}

// Registers a responder address for one certificate. m_ocspCertificates is a flat list of pairs,
// the DER at an even index and the address bytes right after it, so entries must be added and
// removed in twos.
bool KZ4XAdES::SetOCSPAddress(int32_t mode, const char* certificate, const char* address) try {
  m_error.SetLastError(KZ4ER_OK, nullptr);
  // Clearing comes before the kind is checked, so mode 0x17 empties the list and is then refused
  // as kind 7.
  if (mode & kClearPairs) {
    m_ocspCertificates.clear();
  }
  const int32_t kind = mode & ~kClearPairs;
  if (kind == 0) {
    return true;
  }
  if (kind != kCertificateText && kind != kCertificateFile) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  const std::string source = certificate == nullptr ? std::string() : certificate;
  std::vector<unsigned char> der;
  std::string text = source;
  if (kind == kCertificateFile) {
    kz4::address::Result read = kz4::address::Read(source, kCertificateFileRule);
    if (const auto* failure = std::get_if<kz4::address::Failure>(&read)) {
      m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, FileFailureText(*failure));
      return false;
    }
    // A file holding DER is used as read. Other content is moved to text and takes the same armour
    // and Base64 route as a certificate passed as text.
    der = std::move(std::get<kz4::address::Bytes>(read));
    if (!IsCertificate(der)) {
      text.assign(der.begin(), der.end());
      der.clear();
    }
  }
  if (der.empty()) {
    const std::optional<std::string> body = kz4::core::RemoveArmour(text);
    if (!body) {
      m_error.SetLastError(KZ4ER_BAD_DATA, "Error file format - kz4certificate-1.162");
      return false;
    }
    der = Base64TextToBytes(*body);
    if (der.empty()) {
      m_error.SetLastError(KZ4ER_BAD_DATA, "Error file format - kz4certificate-1.175");
      return false;
    }
    if (!IsCertificate(der)) {
      // Kept all the same: such a pair never matches a certificate of a chain.
      m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    }
  }
  // Steps over whole pairs: with four entries it compares indexes 0 and 2, and a match at 2 erases
  // 2 and 3. Stopping at the first match is enough, because this step keeps a certificate from
  // being entered twice.
  for (size_t k = 0; k + 1 < m_ocspCertificates.size(); k += 2) {
    if (m_ocspCertificates[k] == der) {
      m_ocspCertificates.erase(m_ocspCertificates.begin() + static_cast<std::ptrdiff_t>(k),
                               m_ocspCertificates.begin() + static_cast<std::ptrdiff_t>(k) + 2);
      break;
    }
  }
  // A null address is stored as empty bytes, which keeps the pair complete and the later indexes
  // even.
  const std::string responder = address == nullptr ? std::string() : address;
  m_ocspCertificates.push_back(std::move(der));
  m_ocspCertificates.emplace_back(responder.begin(), responder.end());
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetOCSPAddress", false);
}
