// What the next signature is made with: the signature policy of an EPES signature, the
// commitment type, and the certificate that signs (by thumbprint, or from a PFX).
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "AddressReader.h"
#include "common/Base64Text.h"
#include "BoundaryGuard.h"
#include "DigestUtilities.h"
#include "HashAlgorithms.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "OpenedPfx.h"
#include "PfxImport.h"
#include "SecretWiper.h"
#include "Utf.h"

namespace {

using kz4::hash::kSha1;
const size_t kSha1Length = kz4::hash::HashOfType(kz4::hash::kSha1)->length;
constexpr int32_t kHighestCommitmentType = 6;

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

}  // namespace

int32_t KZ4XAdES::SetXadesEPESValue(const char* identifier, const char* address,
                                    const char* qualifier) try {
  std::string unused;
  return StorePolicy(identifier, address, qualifier, unused);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetXadesEPESValue", -1);
}

int32_t KZ4XAdES::StorePolicy(const char* identifier, const char* address, const char* qualifier,
                              std::string& failure) {
  m_epesPolicyId.clear();
  m_epesPolicyDigest.clear();
  m_epesPolicySource.clear();
  m_epesQualifier.clear();
  if (IsEmpty(identifier) || IsEmpty(address)) {
    failure = "no policy identifier or address given";
    return -1;
  }
  // The policy's DigestMethod is always SHA-1, so its digest is SHA-1 whatever the reference
  // digest setting asks for the other digests of the signature. A local policy is bounded by the
  // HTTP body cap, as the verifier reads it whole: a policy set here can be checked there.
  const std::string source(address);
  std::string errorText;
  std::vector<unsigned char> digest;
  constexpr kz4::address::Rule kPolicyAddresses{kz4::address::WebLetters::kLowerCase, 9, true,
                                                 true, false,
                                                 kz4::address::FileBound::kDocumentCap};
  if (const auto named = kz4::address::Recognise(source, kPolicyAddresses)) {
    digest = named->scheme == kz4::address::Scheme::kFile
                 ? ComputeDocumentFileDigest(named->target.c_str(), errorText, kSha1)
                 : ReadFileOrUrl(source.c_str(), errorText, kSha1);
  }
  if (digest.size() != kSha1Length) {
    failure = errorText.empty() ? "the policy address " + source + " is not read for a policy"
                                : "the policy document " + source + " cannot be read: " + errorText;
    return -2;
  }
  m_epesPolicyId = std::string("oid:/") + identifier;
  m_epesPolicyDigest = BytesToBase64Text(std::move(digest));
  m_epesPolicySource = source;
  m_epesQualifier = qualifier == nullptr ? "" : qualifier;
  return 0;
}

int32_t KZ4XAdES::SetCommitmentType(int32_t type) try {
  if (type < 0 || type > kHighestCommitmentType) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return -1;
  }
  m_commitmentType = type;
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return 0;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetCommitmentType", -1);
}

bool KZ4XAdES::SetCertificateSHA1_2(const char* thumbprint) try {
  m_error.SetLastError(KZ4ER_OK, nullptr);
  m_certificateSha1 = thumbprint == nullptr ? "" : thumbprint;
  m_pfxData.clear();
  kz4::openssl::WipeSecret(m_pfxPassword);
  m_pfxText.clear();
  m_pfxOpened.reset();
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetCertificateSHA1_2", false);
}

bool KZ4XAdES::SetCertificateSHA1(const char16_t* thumbprint) try {
  const std::string narrow =
      thumbprint == nullptr ? std::string() : kz4::text::ToUtf8Lenient(std::u16string(thumbprint));
  return SetCertificateSHA1_2(narrow.c_str());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetCertificateSHA1", false);
}

int32_t KZ4XAdES::SetCertStorePFX(int32_t mode, const unsigned char* bytes, uint32_t length,
                                  const char* password, const char* thumbprint) try {
  m_certificateSha1.clear();
  std::string passwordText = password == nullptr ? "" : password;
  const std::string thumbprintText = thumbprint == nullptr ? "" : thumbprint;
  if (mode == 4 || mode == 5) {
    const std::string source = bytes == nullptr ? std::string()
                               : length > 0
                                   ? std::string(reinterpret_cast<const char*>(bytes), length)
                                   : std::string(reinterpret_cast<const char*>(bytes));
    // A base64 text always reads (characters outside the alphabet are passed over); what it
    // decodes to, nothing included, is then no PFX that opens with the password: -4.
    std::vector<unsigned char> read;
    if (ReadFileDocument(mode, source.c_str(), read) != 0) {
      m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, "File not found");
      return -1;
    }
    m_pfxData = std::move(read);
  } else if (mode == 3 && length > 0 && bytes != nullptr) {
    m_pfxData.assign(bytes, bytes + length);
  } else {
    m_error.SetLastError(KZ4ER_XADES_INCORRECT, "File is incorrect");
    return -3;
  }
  kz4::openssl::WipeSecret(m_pfxPassword);
  m_pfxText = thumbprintText;

  // The file is opened once, here: a wrong password is told at once, and the signature takes
  // the key from what was opened. The password is wiped by the opening and kept nowhere.
  m_pfxOpened = OpenedPfx::Open(std::span<const uint8_t>(m_pfxData), passwordText);
  const kz4::certstore::PfxResult opened = m_pfxOpened->result;
  if (opened == kz4::certstore::PfxResult::WrongPassword ||
      opened == kz4::certstore::PfxResult::Malformed) {
    m_error.SetLastError(KZ4ER_XADES_PASSWORD_INCORRECT, "Password is incorrect");
    return -4;
  }
  if (opened == kz4::certstore::PfxResult::TooManyIterations) {
    m_error.SetLastError(KZ4ER_XADES_INCORRECT, "PFX iteration count above the allowed limit");
    return -3;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return 0;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetCertStorePFX", -1);
}

int32_t KZ4XAdES::SetCertStorePFX(int32_t mode, const char* text, const char* password,
                                  const char* thumbprint) try {
  return SetCertStorePFX(mode, reinterpret_cast<const unsigned char*>(text), 0, password,
                         thumbprint);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetCertStorePFX", -1);
}
