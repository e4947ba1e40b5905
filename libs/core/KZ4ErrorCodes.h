// Result codes of the core and XML libraries. 0x20000000 is success; 0x2000xxxx above it are the
// XAdES engine's failures, 0xA000xxxx general, file and certificate errors, 0xA001xxxx
// certificate selection, 0xA003xxxx XML documents, 0xA004xxxx the XML-DSig library.
// Each value is written once here; code and tests use the names and look texts up in the table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

inline constexpr uint32_t KZ4ER_OK = 0x20000000;
inline constexpr uint32_t KZ4ER_INTERNAL_ERROR = 0xA0000001;
inline constexpr uint32_t KZ4ER_INVALID_ARGUMENT = 0xA0000002;
inline constexpr uint32_t KZ4ER_BUFFER_TOO_SMALL = 0xA0000003;
inline constexpr uint32_t KZ4ER_NOT_IMPLEMENTED = 0xA0000004;
inline constexpr uint32_t KZ4ER_FILE_NOT_FOUND = 0xA0000005;
inline constexpr uint32_t KZ4ER_BAD_DATA = 0xA0000006;
inline constexpr uint32_t KZ4ER_CERTIFICATE_NOT_FOUND = 0xA0000007;
inline constexpr uint32_t KZ4ER_TOO_MANY_CERTIFICATES = 0xA0000008;
inline constexpr uint32_t KZ4ER_CERTIFICATE_NOT_VALID = 0xA0000009;
inline constexpr uint32_t KZ4ER_CERTIFICATE_NOT_VALID_YET = 0xA000000A;
inline constexpr uint32_t KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED = 0xA000000B;
inline constexpr uint32_t KZ4ER_CERTIFICATE_NOT_VALID_REVOKED = 0xA000000C;
inline constexpr uint32_t KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD = 0xA000000D;
inline constexpr uint32_t KZ4ER_NO_ISSUER_CERTIFICATE = 0xA000000E;
inline constexpr uint32_t KZ4ER_NO_VALID_CRL = 0xA000000F;
inline constexpr uint32_t KZ4ER_CERTIFICATE_QUALIFIED = 0xA0000010;
inline constexpr uint32_t KZ4ER_NO_SHA1_HASH = 0xA0000011;
inline constexpr uint32_t KZ4ER_CRL_READ_ONLY = 0xA0000012;
inline constexpr uint32_t KZ4ER_CRL_NOT_DELETED = 0xA0000013;
inline constexpr uint32_t KZ4ER_NO_VALID_OCSP = 0xA0000014;
inline constexpr uint32_t KZ4ER_UNEXPECTED_CRITICAL_EXTENSION = 0xA0000015;
inline constexpr uint32_t KZ4ER_STORE_NOT_OPENED = 0xA0000020;
inline constexpr uint32_t KZ4ER_CERTIFICATE_SELECTION = 0xA0010006;
inline constexpr uint32_t KZ4ER_PRIVATE_KEY = 0xA0010009;

namespace kz4::core {

// One row per result code of a library (the XML library and the engine keep tables of the same
// rows; their codes carry the texts of the members that set them, so their text is empty).
struct ResultCode {
  uint32_t code;
  std::string_view name;
  // The text KZ4Error::GetErrorDescription gives for the code.
  std::string_view text;
  // The library itself names the code: KZ4Error::GetErrorDescription's member form answers true.
  bool namedByLibrary;
  // How a failing member words the code after its class and member name ("KZ4Certificate::
  // GetHashType,line 12 - Invalid argument"); empty where each member words it itself.
  std::string_view failureText;
};

inline constexpr ResultCode kResultCodes[] = {
    {KZ4ER_OK, "KZ4ER_OK", "OK", true, ""},
    {KZ4ER_INTERNAL_ERROR, "KZ4ER_INTERNAL_ERROR", "", true, "Internal error"},
    {KZ4ER_INVALID_ARGUMENT, "KZ4ER_INVALID_ARGUMENT", "", false, "Invalid argument"},
    {KZ4ER_BUFFER_TOO_SMALL, "KZ4ER_BUFFER_TOO_SMALL", "", false, ""},
    {KZ4ER_NOT_IMPLEMENTED, "KZ4ER_NOT_IMPLEMENTED", "", false, ""},
    {KZ4ER_FILE_NOT_FOUND, "KZ4ER_FILE_NOT_FOUND", "", false, ""},
    {KZ4ER_BAD_DATA, "KZ4ER_BAD_DATA", "", false, ""},
    {KZ4ER_CERTIFICATE_NOT_FOUND, "KZ4ER_CERTIFICATE_NOT_FOUND", "", true, "Certificate not found"},
    {KZ4ER_TOO_MANY_CERTIFICATES, "KZ4ER_TOO_MANY_CERTIFICATES", "", false, ""},
    {KZ4ER_CERTIFICATE_NOT_VALID, "KZ4ER_CERTIFICATE_NOT_VALID", "", false, ""},
    {KZ4ER_CERTIFICATE_NOT_VALID_YET, "KZ4ER_CERTIFICATE_NOT_VALID_YET", "", true, ""},
    {KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, "KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED", "", true, ""},
    {KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, "KZ4ER_CERTIFICATE_NOT_VALID_REVOKED", "", true, ""},
    {KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD, "KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD", "", true, ""},
    {KZ4ER_NO_ISSUER_CERTIFICATE, "KZ4ER_NO_ISSUER_CERTIFICATE", "", true, ""},
    {KZ4ER_NO_VALID_CRL, "KZ4ER_NO_VALID_CRL", "", true, ""},
    {KZ4ER_CERTIFICATE_QUALIFIED, "KZ4ER_CERTIFICATE_QUALIFIED", "", false, ""},
    {KZ4ER_NO_SHA1_HASH, "KZ4ER_NO_SHA1_HASH", "", false, "Unable to find hash id"},
    {KZ4ER_CRL_READ_ONLY, "KZ4ER_CRL_READ_ONLY", "", false, ""},
    {KZ4ER_CRL_NOT_DELETED, "KZ4ER_CRL_NOT_DELETED", "", false, ""},
    {KZ4ER_NO_VALID_OCSP, "KZ4ER_NO_VALID_OCSP", "", false, ""},
    {KZ4ER_UNEXPECTED_CRITICAL_EXTENSION, "KZ4ER_UNEXPECTED_CRITICAL_EXTENSION", "", false, ""},
    {KZ4ER_STORE_NOT_OPENED, "KZ4ER_STORE_NOT_OPENED", "", false, ""},
    {KZ4ER_CERTIFICATE_SELECTION, "KZ4ER_CERTIFICATE_SELECTION", "", false, ""},
    {KZ4ER_PRIVATE_KEY, "KZ4ER_PRIVATE_KEY", "", false, ""},
};

// The row of a code in a library's table, or none for a code the table does not hold.
constexpr std::optional<ResultCode> FindResultCode(std::span<const ResultCode> table,
                                                   uint32_t code) {
  for (const ResultCode& row : table) {
    if (row.code == code) {
      return row;
    }
  }
  return std::nullopt;
}

// The row of a code of the core library.
constexpr std::optional<ResultCode> FindResultCode(uint32_t code) {
  return FindResultCode(kResultCodes, code);
}

}  // namespace kz4::core
