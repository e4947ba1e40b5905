// Result codes of the core and XML libraries. 0x20000000 is success; 0x2000xxxx above it are the
// XAdES engine's failures, 0xA000xxxx general, file and certificate errors, 0xA001xxxx
// certificate selection, 0xA003xxxx XML documents, 0xA004xxxx the XML-DSig library.
#pragma once

#include <cstdint>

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
