// KZ4Certificate: the getters of names, serial numbers, times, hashes, encoding and key.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "BoundaryGuard.h"
#include "CertContext.h"
#include "KZ4Certificate.h"
#include "NameStrings.h"

namespace {

// Leaves *out untouched on failure, so the time getters write the caller's value only when they
// succeed.
bool AsFileTime(const ASN1_TIME* time, kz4::win::FileTime* out) {
  std::tm utc{};
  // The null test must come first: ASN1_TIME_to_tm takes a null time to mean the current time and
  // would succeed.
  if (time == nullptr || ASN1_TIME_to_tm(time, &utc) != 1) {
    return false;
  }
  // timegm reads the broken-down time as UTC; mktime would shift it by the local time zone.
  const std::optional<kz4::win::FileTime> converted = kz4::win::FileTimeFromUnix(::timegm(&utc));
  if (!converted) {
    return false;
  }
  *out = *converted;
  return true;
}

// Hashes the whole encoded certificate. A failure, for instance a digest the active OpenSSL
// provider does not offer, gives an empty vector, which callers notice by comparing the size with
// the one they expect.
std::vector<uint8_t> Digest(const kz4::certstore::CertContext& context, const EVP_MD* md) {
  std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  const std::vector<uint8_t>& der = context.Der();
  if (EVP_Digest(der.data(), der.size(), digest.data(), &length, md, nullptr) != 1) {
    return {};
  }
  // The vector starts at the largest digest size and is cut to the real one, 20 bytes for SHA-1 or
  // 16 for MD5.
  digest.resize(length);
  return digest;
}

// Bytes 0A FF become "0A FF " when spaced, trailing space included, and "0AFF" otherwise. Each
// byte thus takes three characters or two, and the length follows from the byte count alone.
std::string HexText(const std::vector<uint8_t>& bytes, bool spaced) {
  std::string text;
  for (const uint8_t byte : bytes) {
    char digits[4];
    // Two digits, a space and the terminator fill the four characters exactly.
    std::snprintf(digits, sizeof(digits), spaced ? "%.2X " : "%.2X", byte);
    text += digits;
  }
  return text;
}

// Simple display names: the size with terminator is reported, the text copied when it fits.
void ReportText(const std::string& text, char* buffer, int* size) {
  const int needed = static_cast<int>(text.size()) + 1;
  // All or nothing: for "ABC" and a size of 3 nothing is copied and 4 is reported. As nothing is
  // returned, a caller detects this by the reported size exceeding the one it passed. size must
  // not be null.
  if (buffer != nullptr && *size >= needed) {
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(needed));
  }
  *size = needed;
}

// Returns the full length whether or not anything was copied, so a result larger than the given
// size means the buffer was left untouched.
int CopyBytes(const unsigned char* bytes, int length, unsigned char* buffer, int size) {
  if (buffer != nullptr && size >= length) {
    std::memcpy(buffer, bytes, static_cast<size_t>(length));
  }
  return length;
}

}  // namespace

// Unlike the display-name getters, this one shortens the name to fit and still returns true. *size
// is written only when buffer is null, so the full length has to be asked for that way.
bool KZ4Certificate::GetIssuerName(char* buffer, int* size) try {
  if (size == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  if (!m_certContext) {
    m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_FOUND, nullptr);
    return false;
  }
  const std::string name = kz4::certstore::IssuerX500Name(*m_certContext);
  if (buffer == nullptr) {
    *size = static_cast<int>(name.size()) + 1;
  } else if (*size > 0) {
    // One place is kept for the terminator: "CN=ABC" with a size of 5 gives "CN=A". The enclosing
    // test for a positive size keeps the subtraction from wrapping around.
    const size_t copied = std::min(name.size(), static_cast<size_t>(*size) - 1);
    std::memcpy(buffer, name.data(), copied);
    buffer[copied] = '\0';
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetIssuerName", false);
}

// Neither success nor the early false touches m_error, so the code of an earlier call remains
// readable.
bool KZ4Certificate::GetIssuerShortName(char* buffer, int* size) try {
  if (size == nullptr || !m_certContext) {
    return false;
  }
  ReportText(kz4::certstore::IssuerSimpleDisplayName(*m_certContext), buffer, size);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetIssuerShortName", false);
}

// Returns 1 on success, -2 when no certificate is held, and -1 for a null size or a buffer that is
// too small. In the last case *size is not raised to the needed value; a call with a null buffer
// supplies it.
int KZ4Certificate::GetCertificateSerialNr(char* buffer, int* size) try {
  if (size == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return -1;
  }
  if (!m_certContext) {
    m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_FOUND, nullptr);
    return -2;
  }
  const std::string text = kz4::certstore::SerialNumberText(m_certContext->Certificate());
  const int needed = static_cast<int>(text.size()) + 1;
  if (buffer == nullptr) {
    *size = needed;
  } else if (*size < needed) {
    m_error.SetLastError(KZ4ER_BUFFER_TOO_SMALL, nullptr);
    return -1;
  } else {
    std::memcpy(buffer, text.c_str(), static_cast<size_t>(needed));
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return 1;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetCertificateSerialNr", -1);
}

// Works on whatever ContextOrHeld returns for the argument, and null from it is the failure. A
// buffer that is too small still counts as success here, with the needed size reported by
// ReportText.
bool KZ4Certificate::GetCertyficateName(char* buffer, int* size,
                                        const kz4::certstore::CertContext* context) try {
  if (size == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT, "GetCertyficateName", __LINE__);
    return false;
  }
  const kz4::certstore::CertContext* cert = ContextOrHeld(context);
  if (cert == nullptr) {
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "GetCertyficateName", __LINE__, "Certyficate not found");
    return false;
  }
  ReportText(kz4::certstore::SimpleDisplayName(*cert), buffer, size);
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetCertyficateName", false);
}

bool KZ4Certificate::GetTimeNotBefore(kz4::win::FileTime* time,
                                      const kz4::certstore::CertContext* context) try {
  if (time == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT, "GetTimeNotBefore", __LINE__);
    return false;
  }
  const kz4::certstore::CertContext* cert = ContextOrHeld(context);
  // The null test guards the dereference after it. A missing certificate and a date that cannot be
  // converted end in the same error code.
  if (cert == nullptr || !AsFileTime(X509_get0_notBefore(cert->Certificate()), time)) {
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "GetTimeNotBefore", __LINE__);
    return false;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetTimeNotBefore", false);
}

bool KZ4Certificate::GetTimeNotAfter(kz4::win::FileTime* time,
                                     const kz4::certstore::CertContext* context) try {
  if (time == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT, "GetTimeNotAfter", __LINE__);
    return false;
  }
  const kz4::certstore::CertContext* cert = ContextOrHeld(context);
  // Same order and same shared error code as in GetTimeNotBefore.
  if (cert == nullptr || !AsFileTime(X509_get0_notAfter(cert->Certificate()), time)) {
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "GetTimeNotAfter", __LINE__);
    return false;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetTimeNotAfter", false);
}

// The answer is constant: the certificate is only required to exist and its contents are not
// consulted. The size reported is 5, the four letters and the terminator.
bool KZ4Certificate::GetHashType(char* buffer, int* size,
                                 const kz4::certstore::CertContext* context) try {
  if (size == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT, "GetHashType", __LINE__);
    return false;
  }
  if (ContextOrHeld(context) == nullptr) {
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "GetHashType", __LINE__);
    return false;
  }
  static constexpr char kSha1[] = "SHA1";
  constexpr int kNeeded = sizeof(kSha1);
  if (*size >= kNeeded && buffer != nullptr) {
    std::memcpy(buffer, kSha1, sizeof(kSha1));
  }
  *size = kNeeded;
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetHashType", false);
}

// Format 1 gives the 20 raw bytes, 0 spaced hexadecimal text and 2 text without spaces. Any other
// format succeeds but writes neither buffer nor *size.
bool KZ4Certificate::GetHashSHA1(char* buffer, int* size, int format,
                                 const kz4::certstore::CertContext* context) try {
  if (size == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT, "GetHashSHA1", __LINE__);
    return false;
  }
  const kz4::certstore::CertContext* cert = ContextOrHeld(context);
  if (cert == nullptr) {
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "GetHashSHA1", __LINE__);
    return false;
  }
  const std::vector<uint8_t> hash = Digest(*cert, EVP_sha1());
  // An empty vector from a failed digest is caught here, before any format is looked at.
  if (hash.size() != 20) {
    Fail(KZ4ER_NO_SHA1_HASH, "GetHashSHA1", __LINE__);
    return false;
  }
  if (format == 1) {
    if (buffer != nullptr && *size >= 20) {
      std::memcpy(buffer, hash.data(), hash.size());
    }
    *size = 20;
  } else if (format == 0 || format == 2) {
    // The text needs size + 1 bytes: the caller passes the length, the buffer holds one more.
    const std::string text = HexText(hash, format == 0);
    // 60 characters for format 0 and 40 for format 2, terminator not counted.
    const int length = static_cast<int>(text.size());
    if (buffer != nullptr && *size >= length) {
      std::memcpy(buffer, text.c_str(), text.size() + 1);
    }
    *size = length;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetHashSHA1", false);
}

// Only format 0 gives text, always spaced; every other value gives the 16 raw bytes, so format 2
// means something different here than in GetHashSHA1.
bool KZ4Certificate::GetHashMD5(char* buffer, int* size, int format,
                                const kz4::certstore::CertContext* context) try {
  if (size == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT, "GetHashMD5", __LINE__);
    return false;
  }
  const kz4::certstore::CertContext* cert = ContextOrHeld(context);
  if (cert == nullptr) {
    Fail(KZ4ER_CERTIFICATE_NOT_FOUND, "GetHashMD5", __LINE__);
    return false;
  }
  const std::vector<uint8_t> hash = Digest(*cert, EVP_md5());
  if (hash.size() != 16) {
    Fail(KZ4ER_NO_SHA1_HASH, "GetHashMD5", __LINE__);
    return false;
  }
  if (format == 0) {
    const std::string text = HexText(hash, true);
    const int length = static_cast<int>(text.size());
    if (buffer != nullptr && *size >= length) {
      // Never past the caller's size: the terminator only when it fits.
      const size_t copied = *size > length ? text.size() + 1 : text.size();
      // The text has 48 characters. A size of exactly 48 receives them unterminated, and 49 or
      // more receives the terminator too.
      std::memcpy(buffer, text.c_str(), copied);
    }
    *size = length;
  } else {
    if (buffer != nullptr && *size >= 16) {
      std::memcpy(buffer, hash.data(), hash.size());
    }
    *size = 16;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetHashMD5", false);
}

// Gives the DER encoding. The length is returned even when the buffer is null or too small, so one
// call with a null buffer measures and a second one copies; -1 means no certificate is held.
int KZ4Certificate::GetCertificateContext(unsigned char* buffer, int size) try {
  if (!m_certContext) {
    m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_FOUND, nullptr);
    return -1;
  }
  const std::vector<uint8_t>& der = m_certContext->Der();
  return CopyBytes(der.data(), static_cast<int>(der.size()), buffer, size);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetCertificateContext", -1);
}

// Follows the same measure-then-copy convention as GetCertificateContext.
int KZ4Certificate::GetPublicKey(unsigned char* buffer, int size) try {
  if (!m_certContext) {
    m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_FOUND, nullptr);
    return -1;
  }
  // OpenSSL keeps the bit string's octets without the unused-bits octet.
  const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(m_certContext->Certificate());
  // These are the key bits alone, without the algorithm identifier that precedes them in the
  // certificate. The pointer belongs to the certificate and is only read.
  return CopyBytes(ASN1_STRING_get0_data(key), ASN1_STRING_length(key), buffer, size);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetPublicKey", -1);
}

// True means only that the issuer's public key verifies the subject's signature; names, validity
// dates and the rest of a chain are not examined here. A null argument gives false without setting
// an error.
bool KZ4Certificate::VerifyClientCertificate(const kz4::certstore::CertContext* subject,
                                             const kz4::certstore::CertContext* issuer) try {
  if (subject == nullptr || issuer == nullptr) {
    return false;
  }
  // Borrowed from the issuer certificate, so it is not freed. It is null when OpenSSL could not
  // decode the key, which counts as not verified.
  EVP_PKEY* key = X509_get0_pubkey(issuer->Certificate());
  const bool verified = key != nullptr && X509_verify(subject->Certificate(), key) == 1;
  // A failed check leaves entries in the thread's OpenSSL error queue, where a later, unrelated
  // call could take them for its own.
  ERR_clear_error();
  return verified;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::VerifyClientCertificate", false);
}

// Checks the held certificate as the subject. When none is held, get() yields null and the other
// overload returns false.
bool KZ4Certificate::VerifyClientCertificate(const kz4::certstore::CertContext* issuer) try {
  return VerifyClientCertificate(m_certContext.get(), issuer);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::VerifyClientCertificate", false);
}
