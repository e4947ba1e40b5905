// The critical extensions of one certificate that the library understands: key usage, extended
// key usage, certificate policies, basic constraints and qualified-certificate statements.
#pragma once

#include <cstdint>

#include "KZ4CoreExport.h"
#include "KZ4Error.h"

struct X509_extension_st;
namespace kz4::certstore {
class CertContext;
}  // namespace kz4::certstore

// Kinds of critical extensions, as bits of the kinds value of KZ4CertificateExtension::Load.
inline constexpr uint32_t KZ4_CRITICAL_KEY_USAGE = 1;          // 2.5.29.15
inline constexpr uint32_t KZ4_CRITICAL_EXT_KEY_USAGE = 2;      // 2.5.29.37
inline constexpr uint32_t KZ4_CRITICAL_CERT_POLICIES = 4;      // 2.5.29.32
inline constexpr uint32_t KZ4_CRITICAL_BASIC_CONSTRAINTS = 8;  // 2.5.29.19
inline constexpr uint32_t KZ4_CRITICAL_QC_STATEMENTS = 16;     // 1.3.6.1.5.5.7.1.3
// Set in the kinds found when the certificate has a critical extension of any other type, so
// that a caller sees a value above 31; such an extension is never accepted by the caller's kinds.
inline constexpr uint32_t KZ4_CRITICAL_UNKNOWN = 32;

class KZ4CORE_API KZ4CertificateExtension {
 public:
  KZ4CertificateExtension();
  ~KZ4CertificateExtension();
  // Copies own their own values and description.
  KZ4CertificateExtension(const KZ4CertificateExtension& other);
  KZ4CertificateExtension& operator=(const KZ4CertificateExtension& other);

  // Records the critical extensions of the certificate (borrowed), starting from an empty record.
  // *kinds in: the kinds the caller accepts; out: the kinds found (KZ4_CRITICAL_UNKNOWN added for
  // a critical extension of another type, which also leaves 0xA0000015 with its identifier).
  // False for a null argument, for a critical extension of a kind not accepted (0xA0000015 with
  // its identifier; *kinds unchanged) and for a value a recorder refuses.
  bool Load(const kz4::certstore::CertContext* context, uint32_t* kinds);

  // The value of a recorded kind. With a buffer: false when *size is smaller than the value,
  // else the value is copied and *size set to its length; without a buffer: *size = length.
  // Not recorded: 0xA0000015, false. Key usage is 4 bytes, least significant first.
  bool GetKeyUsage(uint32_t* size, unsigned char* buffer);
  bool GetExtKeyUsage(uint32_t* size, unsigned char* buffer);
  bool GetCertPolicy(uint32_t* size, unsigned char* buffer);
  // Each given pointer receives its value (flags as 0 or 1). Not recorded: 0xA0000015, false.
  bool GetBasicConstraints(int* isCA, int* hasPathLength, uint32_t* pathLength);
  // Statements are recognised, not decoded: always false, nothing changes.
  bool GetQCStatement(uint32_t* size, unsigned char* buffer);

  uint32_t GetLastError() const { return m_error.GetLastError(); }
  uint32_t GetLastErrorDescription(uint32_t* size, char* buffer) const {
    return m_error.GetLastErrorDescription(size, buffer);
  }

 private:
  bool SetKeyUsage(const X509_extension_st* extension);
  bool SetExtendedKeyUsage(const X509_extension_st* extension);
  bool SetCertPolicies(const X509_extension_st* extension);
  bool SetBasicConstraints(const X509_extension_st* extension);
  bool SetQCStatement(const X509_extension_st* extension);
  void Clear();
  void CopyFrom(const KZ4CertificateExtension& other);
  bool GetStoredValue(bool recorded, const unsigned char* value, uint32_t length, uint32_t* size,
                      unsigned char* buffer);

  uint32_t m_keyUsage;
  uint8_t m_keyUsageCritical;
  uint8_t m_basicConstraintsCritical;
  uint8_t m_isCA;
  uint8_t m_hasPathLength;
  uint32_t m_pathLength;
  uint8_t m_qcStatementsCritical;
  uint8_t m_policiesCritical;
  uint8_t m_extKeyUsageCritical;
  uint32_t m_extKeyUsageLength;
  unsigned char* m_extKeyUsage;
  unsigned char* m_policies;
  uint32_t m_policiesLength;
  KZ4Error m_error;
};
