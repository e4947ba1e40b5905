/*
 * Walks an X.509 certificate's extensions and keeps what the critical ones say, so that callers
 * can query the values later without the certificate. Load empties the record, looks up each
 * critical extension's identifier in a table, checks its kind against the caller's mask and hands
 * the extension to one recorder. The recorders set a critical flag beside the value, and the
 * getters take that flag as the sign that the kind was recorded, so they fail on a fresh object.
 * Extended key usage and policies are held as owned encoded copies, which Clear frees and CopyFrom
 * duplicates.
 */
#include "KZ4CertificateExtension.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <string_view>

#include "BoundaryGuard.h"
#include "CertContext.h"

namespace {

struct KnownKind {
  const char* oid;
  uint32_t kind;
};

// An identifier missing here counts as unknown in Load. A new entry also needs its own case in
// Load's switch, because the default branch there records the extension as a qualified-certificate
// statement.
constexpr KnownKind kKnownKinds[] = {
    {"2.5.29.15", KZ4_CRITICAL_KEY_USAGE},
    {"2.5.29.37", KZ4_CRITICAL_EXT_KEY_USAGE},
    {"2.5.29.32", KZ4_CRITICAL_CERT_POLICIES},
    {"2.5.29.19", KZ4_CRITICAL_BASIC_CONSTRAINTS},
    {"1.3.6.1.5.5.7.1.3", KZ4_CRITICAL_QC_STATEMENTS},
};

// The result points into the extension, so it must not be freed and lives only as long as the
// certificate does. The cast is there because X509_EXTENSION_get_data takes a non-const pointer.
const ASN1_OCTET_STRING* ValueOf(const X509_EXTENSION* extension) {
  return X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(extension));
}

uint8_t CriticalFlag(const X509_EXTENSION* extension) {
  return X509_EXTENSION_get_critical(extension) != 0 ? 1 : 0;
}

// A new[] copy of the extension's encoded value; its length goes to *length.
unsigned char* CopyValue(const X509_EXTENSION* extension, uint32_t* length) {
  const ASN1_OCTET_STRING* value = ValueOf(extension);
  const int n = ASN1_STRING_length(value);
  auto* copy = new unsigned char[n > 0 ? n : 1];
  std::memcpy(copy, ASN1_STRING_get0_data(value), static_cast<size_t>(n));
  *length = static_cast<uint32_t>(n);
  return copy;
}

// Null stays null, while a present value of length 0 gets a one-byte allocation. The getters test
// the pointer, so a copy must keep "nothing recorded" apart from "recorded but empty".
unsigned char* DuplicateBytes(const unsigned char* bytes, uint32_t length) {
  if (bytes == nullptr) {
    return nullptr;
  }
  auto* copy = new unsigned char[length > 0 ? length : 1];
  std::memcpy(copy, bytes, length);
  return copy;
}

}  // namespace

KZ4CertificateExtension::KZ4CertificateExtension()
    : m_keyUsage(0),
      m_keyUsageCritical(0),
      m_basicConstraintsCritical(0),
      m_isCA(0),
      m_hasPathLength(0),
      m_pathLength(0),
      m_qcStatementsCritical(0),
      m_policiesCritical(0),
      m_extKeyUsageCritical(0),
      m_extKeyUsageLength(0),
      m_extKeyUsage(nullptr),
      m_policies(nullptr),
      m_policiesLength(0) {}

KZ4CertificateExtension::~KZ4CertificateExtension() { Clear(); }

// Delegating first makes both array pointers null and the object fully constructed. If the second
// allocation in CopyFrom throws, the destructor therefore runs and frees the first array.
KZ4CertificateExtension::KZ4CertificateExtension(const KZ4CertificateExtension& other)
    : KZ4CertificateExtension() {
  CopyFrom(other);
}

KZ4CertificateExtension& KZ4CertificateExtension::operator=(const KZ4CertificateExtension& other) {
  // Without this test, self-assignment would free the arrays in Clear and then copy from the
  // emptied object.
  if (this != &other) {
    Clear();
    CopyFrom(other);
  }
  return *this;
}

// Used by the destructor, by assignment and at the start of Load, so the pointers must be null
// again afterwards or the next call would free them twice. m_error is left alone; Load and
// CopyFrom set it themselves.
void KZ4CertificateExtension::Clear() {
  delete[] m_extKeyUsage;
  delete[] m_policies;
  m_keyUsage = 0;
  m_keyUsageCritical = 0;
  m_basicConstraintsCritical = 0;
  m_isCA = 0;
  m_hasPathLength = 0;
  m_pathLength = 0;
  m_qcStatementsCritical = 0;
  m_policiesCritical = 0;
  m_extKeyUsageCritical = 0;
  m_extKeyUsageLength = 0;
  m_extKeyUsage = nullptr;
  m_policies = nullptr;
  m_policiesLength = 0;
}

// Overwrites the two array pointers without freeing them, so the object must be freshly
// constructed or cleared before the call.
void KZ4CertificateExtension::CopyFrom(const KZ4CertificateExtension& other) {
  m_keyUsage = other.m_keyUsage;
  m_keyUsageCritical = other.m_keyUsageCritical;
  m_basicConstraintsCritical = other.m_basicConstraintsCritical;
  m_isCA = other.m_isCA;
  m_hasPathLength = other.m_hasPathLength;
  m_pathLength = other.m_pathLength;
  m_qcStatementsCritical = other.m_qcStatementsCritical;
  m_policiesCritical = other.m_policiesCritical;
  m_extKeyUsageCritical = other.m_extKeyUsageCritical;
  m_extKeyUsageLength = other.m_extKeyUsageLength;
  m_extKeyUsage = DuplicateBytes(other.m_extKeyUsage, other.m_extKeyUsageLength);
  m_policies = DuplicateBytes(other.m_policies, other.m_policiesLength);
  m_policiesLength = other.m_policiesLength;
  m_error = other.m_error;
}

bool KZ4CertificateExtension::Load(const kz4::certstore::CertContext* context,
                                   uint32_t* kinds) try {
  if (context == nullptr || kinds == nullptr) {
    return false;
  }
  // Each load describes one certificate only: nothing of an earlier one stays recorded.
  Clear();
  m_error.SetLastError(KZ4ER_OK, nullptr);
  const X509* cert = context->Certificate();
  uint32_t found = 0;
  const int count = X509_get_ext_count(cert);
  for (int i = 0; i < count; ++i) {
    const X509_EXTENSION* extension = X509_get_ext(cert, i);
    // Non-critical extensions leave no trace: a certificate whose key usage is not critical makes
    // GetKeyUsage fail as if it had none.
    if (X509_EXTENSION_get_critical(extension) == 0) {
      continue;
    }
    char oid[128] = {};
    // The last argument, 1, asks for the dotted number even when OpenSSL knows a name for the
    // identifier; the table holds only numbers. An identifier too long for the array is cut but
    // still terminated, and is then far longer than any table entry.
    OBJ_obj2txt(oid, sizeof(oid), X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(extension)),
                1);
    uint32_t kind = 0;
    for (const KnownKind& known : kKnownKinds) {
      if (std::string_view(oid) == known.oid) {
        kind = known.kind;
      }
    }
    // An unknown critical extension does not stop the walk. With key usage (1) and basic
    // constraints (8) also present, the caller gets 1 + 8 + 32 = 41 and true, and the error code
    // set here remains unless a later step replaces it.
    if (kind == 0) {
      m_error.SetLastError(KZ4ER_UNEXPECTED_CRITICAL_EXTENSION, oid);
      found |= KZ4_CRITICAL_UNKNOWN;
      continue;
    }
    // Tests the caller's mask, which is why *kinds may be overwritten only after the loop. With 9
    // passed in, key usage and basic constraints pass, and critical policies (4) end the load.
    if ((*kinds & kind) == 0) {
      m_error.SetLastError(KZ4ER_UNEXPECTED_CRITICAL_EXTENSION, oid);
      return false;
    }
    bool recorded = false;
    switch (kind) {
      case KZ4_CRITICAL_KEY_USAGE:
        recorded = SetKeyUsage(extension);
        break;
      case KZ4_CRITICAL_EXT_KEY_USAGE:
        recorded = SetExtendedKeyUsage(extension);
        break;
      case KZ4_CRITICAL_CERT_POLICIES:
        recorded = SetCertPolicies(extension);
        break;
      case KZ4_CRITICAL_BASIC_CONSTRAINTS:
        recorded = SetBasicConstraints(extension);
        break;
      // Only the qualified-certificate statements kind gets here, as kind is nonzero and comes
      // from the table.
      default:
        recorded = SetQCStatement(extension);
        break;
    }
    // Kinds recorded before the refused one stay in the object until the next Load or assignment,
    // but *kinds is not updated.
    if (!recorded) {
      return false;
    }
    found |= kind;
  }
  *kinds = found;
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4CertificateExtension::Load", false);
}

// Stores the bit string's octets with the first one lowest. The result is true whatever the value
// holds; m_keyUsage stays 0 when it does not decode or has neither one nor two octets.
bool KZ4CertificateExtension::SetKeyUsage(const X509_EXTENSION* extension) {
  m_keyUsageCritical = CriticalFlag(extension);
  m_keyUsage = 0;
  const ASN1_OCTET_STRING* value = ValueOf(extension);
  // The d2i functions advance the pointer they are given, so each recorder passes a local one.
  const unsigned char* p = ASN1_STRING_get0_data(value);
  ASN1_BIT_STRING* bits = d2i_ASN1_BIT_STRING(nullptr, &p, ASN1_STRING_length(value));
  if (bits != nullptr) {
    const unsigned char* octets = ASN1_STRING_get0_data(bits);
    const int length = ASN1_STRING_length(bits);
    if (length == 1) {
      m_keyUsage = octets[0];
    } else if (length == 2) {
      // Octets 00 80 (decipherOnly, bit 8) give 0x8000; the single octet 06 (keyCertSign and
      // cRLSign) gives 0x06 above.
      m_keyUsage = octets[0] | (uint32_t{octets[1]} << 8);
    }
    ASN1_BIT_STRING_free(bits);
  }
  return true;
}

bool KZ4CertificateExtension::SetBasicConstraints(const X509_EXTENSION* extension) {
  m_basicConstraintsCritical = CriticalFlag(extension);
  m_hasPathLength = 0;
  const ASN1_OCTET_STRING* value = ValueOf(extension);
  const unsigned char* p = ASN1_STRING_get0_data(value);
  BASIC_CONSTRAINTS* constraints = d2i_BASIC_CONSTRAINTS(nullptr, &p, ASN1_STRING_length(value));
  if (constraints != nullptr) {
    m_isCA = constraints->ca != 0 ? 1 : 0;
    uint64_t pathLength = 0;
    // The path length is optional. When it is absent, negative or above 4294967295,
    // m_hasPathLength stays 0 and m_pathLength is not written.
    if (constraints->pathlen != nullptr &&
        ASN1_INTEGER_get_uint64(&pathLength, constraints->pathlen) == 1 &&
        pathLength <= UINT32_MAX) {
      m_hasPathLength = 1;
      m_pathLength = static_cast<uint32_t>(pathLength);
    }
    BASIC_CONSTRAINTS_free(constraints);
  }
  return true;
}

// Decoding only proves that the value is a sequence; its elements are not interpreted, and the
// encoded bytes are what is stored. The old array is dropped first, so after a refusal the getter
// finds a null pointer and fails although the critical flag is set.
bool KZ4CertificateExtension::SetExtendedKeyUsage(const X509_EXTENSION* extension) {
  m_extKeyUsageCritical = CriticalFlag(extension);
  delete[] m_extKeyUsage;
  m_extKeyUsage = nullptr;
  m_extKeyUsageLength = 0;
  const ASN1_OCTET_STRING* value = ValueOf(extension);
  const unsigned char* p = ASN1_STRING_get0_data(value);
  ASN1_SEQUENCE_ANY* sequence = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, ASN1_STRING_length(value));
  if (sequence == nullptr) {
    return false;
  }
  sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free);
  m_extKeyUsage = CopyValue(extension, &m_extKeyUsageLength);
  return true;
}

// As for extended key usage, the decoded form is only a check and the encoded value is kept. The
// earlier copy is released whether or not decoding succeeds.
bool KZ4CertificateExtension::SetCertPolicies(const X509_EXTENSION* extension) {
  m_policiesCritical = CriticalFlag(extension);
  const ASN1_OCTET_STRING* value = ValueOf(extension);
  const unsigned char* p = ASN1_STRING_get0_data(value);
  CERTIFICATEPOLICIES* policies = d2i_CERTIFICATEPOLICIES(nullptr, &p, ASN1_STRING_length(value));
  delete[] m_policies;
  m_policies = nullptr;
  m_policiesLength = 0;
  if (policies == nullptr) {
    if (m_policiesCritical != 0) {
      m_error.SetLastError(KZ4ER_UNEXPECTED_CRITICAL_EXTENSION, nullptr);
    }
    return false;
  }
  CERTIFICATEPOLICIES_free(policies);
  m_policies = CopyValue(extension, &m_policiesLength);
  return true;
}

bool KZ4CertificateExtension::SetQCStatement(const X509_EXTENSION* extension) {
  m_qcStatementsCritical = CriticalFlag(extension);
  return true;
}

// Shared end of the three value getters. With neither buffer nor size it merely tells whether the
// kind was recorded.
bool KZ4CertificateExtension::GetStoredValue(bool recorded, const unsigned char* value,
                                             uint32_t length, uint32_t* size,
                                             unsigned char* buffer) {
  if (!recorded) {
    m_error.SetLastError(KZ4ER_UNEXPECTED_CRITICAL_EXTENSION, nullptr);
    return false;
  }
  if (buffer != nullptr) {
    // A buffer needs a size. When it is too small, *size keeps the caller's number and no error is
    // set, so the needed length must be asked for with a null buffer.
    if (size == nullptr || *size < length) {
      return false;
    }
    std::memcpy(buffer, value, length);
  }
  if (size != nullptr) {
    *size = length;
  }
  return true;
}

// Spells the number out byte by byte, so the result does not depend on the machine's byte order:
// 0x8000 becomes 00 80 00 00.
bool KZ4CertificateExtension::GetKeyUsage(uint32_t* size, unsigned char* buffer) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(m_keyUsage), static_cast<unsigned char>(m_keyUsage >> 8),
      static_cast<unsigned char>(m_keyUsage >> 16), static_cast<unsigned char>(m_keyUsage >> 24)};
  return GetStoredValue(m_keyUsageCritical != 0, bytes, sizeof(bytes), size, buffer);
}

bool KZ4CertificateExtension::GetExtKeyUsage(uint32_t* size, unsigned char* buffer) {
  return GetStoredValue(m_extKeyUsageCritical != 0 && m_extKeyUsage != nullptr, m_extKeyUsage,
                        m_extKeyUsageLength, size, buffer);
}

bool KZ4CertificateExtension::GetCertPolicy(uint32_t* size, unsigned char* buffer) {
  return GetStoredValue(m_policiesCritical != 0 && m_policies != nullptr, m_policies,
                        m_policiesLength, size, buffer);
}

// A path length of 0 is a real limit only when hasPathLength is 1; without a limit the same 0 is
// reported.
bool KZ4CertificateExtension::GetBasicConstraints(int* isCA, int* hasPathLength,
                                                  uint32_t* pathLength) {
  if (m_basicConstraintsCritical == 0) {
    m_error.SetLastError(KZ4ER_UNEXPECTED_CRITICAL_EXTENSION, nullptr);
    return false;
  }
  if (isCA != nullptr) {
    *isCA = m_isCA != 0 ? 1 : 0;
  }
  if (hasPathLength != nullptr) {
    *hasPathLength = m_hasPathLength != 0 ? 1 : 0;
  }
  if (pathLength != nullptr) {
    *pathLength = m_pathLength;
  }
  return true;
}

bool KZ4CertificateExtension::GetQCStatement(uint32_t* /*size*/, unsigned char* /*buffer*/) {
  return false;
}
