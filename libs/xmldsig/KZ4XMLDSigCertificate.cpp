// The signer certificate's validity at a date, CRL installation and the certificate database
// setting.
#include <string>
#include <string_view>
#include <variant>

#include "BoundaryGuard.h"
#include "CertificateVerdictText.h"
#include "CheckMoment.h"
#include "KZ4Certificate.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"

namespace {

// Flags KZ4Certificate::IsValid of the older core takes.
constexpr int kValidityFlags = 0x1111;

// The holder's climb writes this before the reason X.509's path builder gave for refusing an
// issuer it found by key.
constexpr std::string_view kRefusedIssuer = "Certyficate not valid, ";

// That reason ("<subject>: <why>"), or "" when the holder recorded none.
std::string PathBuilderReason(const kz4::legacy::KZ4Certificate& holder) {
  // The size counts the terminator, so 1 means an empty text, and the last byte is cut off after
  // the read.
  uint32_t size = 0;
  if (holder.GetLastErrorDescription(&size, nullptr) != 1 || size <= 1) {
    return {};
  }
  std::string description(size, '\0');
  holder.GetLastErrorDescription(&size, description.data());
  description.resize(size - 1);
  const size_t at = description.find(kRefusedIssuer);
  // From "Certyficate not valid, CN=A: expired" this leaves "CN=A: expired"; a text without the
  // marker gives "", and VerifyCertificate then shows its verdict alone.
  return at == std::string::npos ? std::string() : description.substr(at + kRefusedIssuer.size());
}

}  // namespace

// The three values are taken together or not at all; SignerCertificateText uses them to look up a
// signer given by a key name.
bool KZ4XMLDSig::SetDatabase(const char* connection, const char* user, const char* password) {
  if (connection == nullptr || user == nullptr || password == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  m_dbConnection = connection;
  m_dbUser = user;
  m_dbPassword = password;
  Fail(KZ4ER_OK);
  return true;
}

// certificates also decides which list is used: when it is null the signature document is analysed
// anew, otherwise the list left by an earlier call serves. SetSignatureFile drops that list and
// Sign replaces it with an entry that has no certificate, so after either one an analysis must
// come first.
bool KZ4XMLDSig::VerifyCertificate(int number, const char* date,
                                   std::vector<std::vector<unsigned char>>* certificates,
                                   int flags, int* steps) try {
  // Bits outside the mask are refused before any work: 0x0011 passes, 0x0002 does not.
  if ((flags & ~kValidityFlags) != 0) {
    Fail(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  Log("VerifyCertificate called");
  if (number < 0) {
    Log("Number or cerificate <0.");
    Fail(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  if (certificates == nullptr) {
    AnalyzeSignedDocument();  // an empty list below tells what went wrong
  }
  Log("VerifyCertificate - Document analyzed.");
  if (!m_signatureNodes) {
    Log("VerifyCertificate failed with KZ4ER_CERTIFICATE_NOT_FOUND");
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "Certificate not found");
    return false;
  }
  KZ4XMLSignatureNode* entry = m_signatureNodes.get();
  for (int i = 0; i < number && entry != nullptr; ++i) {
    entry = entry->next.get();
  }
  if (entry == nullptr || !entry->certificate) {
    Log("VerifyCertificate failed with KZ4ER_INTERNAL_ERROR - no certificate associated with "
        "signature");
    Fail(KZ4ER_INTERNAL_ERROR, "Internal error - no certificate in signature node");
    return false;
  }
  // Holds either the moment to check at or the reason the date was refused; a refused date ends
  // the call before the certificate's validity is checked.
  const auto moment = kz4::core::CheckMoment(date, kz4::win::CurrentSystemTime());
  if (const auto* refused = std::get_if<kz4::core::DateRefused>(&moment)) {
    Fail(KZ4ER_INVALID_ARGUMENT, kz4::core::DateRefusedText(*refused));
    return false;
  }
  const kz4::win::FileTime at = std::get<kz4::win::FileTime>(moment);
  const bool valid = entry->certificate->IsValid(&at, certificates, flags, steps);
  const uint32_t code = entry->certificate->GetLastError();
  const std::string reason = PathBuilderReason(*entry->certificate);
  const std::string verdict = kz4::core::CertificateVerdictText(valid, code);
  // Records the outcome for a valid certificate too. A reason, when there is one, follows the
  // verdict after ": "; the joined string lives until Fail returns.
  Fail(code, (reason.empty() ? verdict : verdict + ": " + reason).c_str());
  return valid;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XMLDSig::VerifyCertificate", false);
}

bool KZ4XMLDSig::InstallCRL(int mode, const char* data) try {
  KZ4Certificate installer;
  const bool installed = installer.InstallCRL(static_cast<uint32_t>(mode), data);
  uint32_t code = installer.GetLastError();
  // The installer says 0 for success where this class reports KZ4ER_OK.
  if (code == 0) {
    code = KZ4ER_OK;
  }
  std::string description;
  uint32_t size = 0;
  if (installer.GetLastErrorDescription(&size, nullptr) == 1 && size > 1) {
    description.assign(size, '\0');
    installer.GetLastErrorDescription(&size, description.data());
    description.resize(size - 1);
  }
  // Null rather than "" is passed when the installer gave no text.
  Fail(code, description.empty() ? nullptr : description.c_str());
  return installed;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XMLDSig::InstallCRL", false);
}
