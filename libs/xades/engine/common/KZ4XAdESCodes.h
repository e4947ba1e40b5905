// Result codes of the XAdES engine: 0x2000xxxx above success (KZ4ER_OK). A code is numbered per
// member, so the same number means the first, second, ... failure of whichever member sets it;
// the description set with it names the member and the failing step. The general, certificate
// and XML codes the engine also reports are in KZ4ErrorCodes.h and KZ4XMLCodes.h.
#pragma once

#include <cstdint>

#include "KZ4ErrorCodes.h"

// A file, signature or document the member needs is not there.
inline constexpr uint32_t KZ4ER_XADES_NOT_FOUND = 0x20000001;
// A file or signature the member reads is not what it must be, or a part of it is missing.
inline constexpr uint32_t KZ4ER_XADES_INCORRECT = 0x20000002;
inline constexpr uint32_t KZ4ER_XADES_PASSWORD_INCORRECT = 0x20000003;
// A time-stamp server's answer or token cannot be read, or is not over the request.
inline constexpr uint32_t KZ4ER_XADES_ANSWER_UNREADABLE = 0x20000004;
// A time-stamp server did not grant the request.
inline constexpr uint32_t KZ4ER_XADES_NOT_GRANTED = 0x20000005;
// The grown document could not be written or stored.
inline constexpr uint32_t KZ4ER_XADES_NOT_STORED = 0x20000006;
inline constexpr uint32_t KZ4ER_XADES_CONTAINER_NOT_VALID = 0x20000008;
inline constexpr uint32_t KZ4ER_XADES_READ_FAILED = 0x20000011;
inline constexpr uint32_t KZ4ER_XADES_PARSE_FAILED = 0x20000012;
// The signature document holds more than blanks, comments and processing instructions outside
// its root element (text, a reference, a lone "<", a second element).
inline constexpr uint32_t KZ4ER_XADES_CONTENT_OUTSIDE_ROOT = 0x20000013;
inline constexpr uint32_t KZ4ER_XADES_NO_SIGNATURE_FILE = 0x20000021;
inline constexpr uint32_t KZ4ER_XADES_NO_OBJECT_TO_SIGN = 0x20000022;
inline constexpr uint32_t KZ4ER_XADES_BUILD_FAILED = 0x20000023;
inline constexpr uint32_t KZ4ER_XADES_REFERENCE_FAILED = 0x20000024;
inline constexpr uint32_t KZ4ER_XADES_SIGN_FAILED = 0x20000027;
inline constexpr uint32_t KZ4ER_XADES_CHECK_FAILED = 0x20000028;
inline constexpr uint32_t KZ4ER_XADES_ENVELOPED_DIGEST_FAILED = 0x20000029;
inline constexpr uint32_t KZ4ER_XADES_DOCUMENT_UNREAD = 0x20000031;
inline constexpr uint32_t KZ4ER_XADES_NO_REFERENCE = 0x20000032;
// The document holds a signature only below a container element: neither the document element
// nor one of its children, where verification reads signatures.
inline constexpr uint32_t KZ4ER_XADES_SIGNATURE_BELOW_CONTAINER = 0x20000033;
inline constexpr uint32_t KZ4ER_XADES_BAD_REFERENCE = 0x20000034;
// How the description of KZ4ER_XADES_BAD_REFERENCE ends, after the URI, when the reference is to
// an outside document that cannot be read: the code alone does not tell it from a broken reference.
inline constexpr char KZ4_OUTSIDE_UNREADABLE_TEXT[] = " błąd odczytu dokumentu (7)";
inline constexpr uint32_t KZ4ER_XADES_BAD_SIGNATURE_VALUE = 0x20000035;
inline constexpr uint32_t KZ4ER_XADES_DIGEST_DIFFERS = 0x20000036;
inline constexpr uint32_t KZ4ER_XADES_OTHER_SIGNER = 0x20000037;
// The signature's KeyInfo gives no certificate of the signer to check its value with.
inline constexpr uint32_t KZ4ER_XADES_NO_SIGNER_CERTIFICATE = 0x20000038;
// The signature names an algorithm or transform the verifier does not implement.
inline constexpr uint32_t KZ4ER_XADES_UNSUPPORTED_ALGORITHM = 0x20000039;
// The signature holds, but a Reference of a Manifest it signs does not: its digest differs, or
// what it names cannot be read or checked.
inline constexpr uint32_t KZ4ER_XADES_MANIFEST_REFERENCE = 0x2000003A;
// Validation data that an archive time stamp covers would be removed or changed.
inline constexpr uint32_t KZ4ER_XADES_ARCHIVE_COVERED = 0x20000041;
// An archive time stamp is asked for a signature that carries no validation values.
inline constexpr uint32_t KZ4ER_XADES_NO_VALIDATION_DATA = 0x20000042;
// An archive time stamp's token is over the signature value alone: it protects none of the
// validation data (VerifyXadesT's result -6).
inline constexpr uint32_t KZ4ER_XADES_ARCHIVE_VALUE_ONLY = 0x20000043;
// AddXadesXL wrote the values, but a certificate of a chain (other than a self-signed root) got
// no revocation value of the kinds asked for.
inline constexpr uint32_t KZ4ER_XADES_REVOCATION_MISSING = 0x20000044;
// The signer's certificate describes no extension the statement reader knows.
inline constexpr uint32_t KZ4ER_XADES_QC_STATEMENT_NOT_FOUND = 0x20000100;
// Outside the table: CheckTsl's own codes for a signature without a certificate and for an
// empty certificate text.
inline constexpr uint32_t KZ4ER_XADES_TSL_NO_CERTIFICATE = 0xFFFFFFFD;
inline constexpr uint32_t KZ4ER_XADES_TSL_EMPTY_CERTIFICATE = 0xFFFFFFFC;

namespace kz4::xades {

inline constexpr kz4::core::ResultCode kResultCodes[] = {
    {KZ4ER_XADES_NOT_FOUND, "KZ4ER_XADES_NOT_FOUND", "", false, ""},
    {KZ4ER_XADES_INCORRECT, "KZ4ER_XADES_INCORRECT", "", false, ""},
    {KZ4ER_XADES_PASSWORD_INCORRECT, "KZ4ER_XADES_PASSWORD_INCORRECT", "", false, ""},
    {KZ4ER_XADES_ANSWER_UNREADABLE, "KZ4ER_XADES_ANSWER_UNREADABLE", "", false, ""},
    {KZ4ER_XADES_NOT_GRANTED, "KZ4ER_XADES_NOT_GRANTED", "", false, ""},
    {KZ4ER_XADES_NOT_STORED, "KZ4ER_XADES_NOT_STORED", "", false, ""},
    {KZ4ER_XADES_CONTAINER_NOT_VALID, "KZ4ER_XADES_CONTAINER_NOT_VALID", "", false, ""},
    {KZ4ER_XADES_READ_FAILED, "KZ4ER_XADES_READ_FAILED", "", false, ""},
    {KZ4ER_XADES_PARSE_FAILED, "KZ4ER_XADES_PARSE_FAILED", "", false, ""},
    {KZ4ER_XADES_CONTENT_OUTSIDE_ROOT, "KZ4ER_XADES_CONTENT_OUTSIDE_ROOT", "", false, ""},
    {KZ4ER_XADES_NO_SIGNATURE_FILE, "KZ4ER_XADES_NO_SIGNATURE_FILE", "", false, ""},
    {KZ4ER_XADES_NO_OBJECT_TO_SIGN, "KZ4ER_XADES_NO_OBJECT_TO_SIGN", "", false, ""},
    {KZ4ER_XADES_BUILD_FAILED, "KZ4ER_XADES_BUILD_FAILED", "", false, ""},
    {KZ4ER_XADES_REFERENCE_FAILED, "KZ4ER_XADES_REFERENCE_FAILED", "", false, ""},
    {KZ4ER_XADES_SIGN_FAILED, "KZ4ER_XADES_SIGN_FAILED", "", false, ""},
    {KZ4ER_XADES_CHECK_FAILED, "KZ4ER_XADES_CHECK_FAILED", "", false, ""},
    {KZ4ER_XADES_ENVELOPED_DIGEST_FAILED, "KZ4ER_XADES_ENVELOPED_DIGEST_FAILED", "", false, ""},
    {KZ4ER_XADES_DOCUMENT_UNREAD, "KZ4ER_XADES_DOCUMENT_UNREAD", "", false, ""},
    {KZ4ER_XADES_NO_REFERENCE, "KZ4ER_XADES_NO_REFERENCE", "", false, ""},
    {KZ4ER_XADES_SIGNATURE_BELOW_CONTAINER, "KZ4ER_XADES_SIGNATURE_BELOW_CONTAINER", "", false, ""},
    {KZ4ER_XADES_BAD_REFERENCE, "KZ4ER_XADES_BAD_REFERENCE", "", false, ""},
    {KZ4ER_XADES_BAD_SIGNATURE_VALUE, "KZ4ER_XADES_BAD_SIGNATURE_VALUE", "", false, ""},
    {KZ4ER_XADES_DIGEST_DIFFERS, "KZ4ER_XADES_DIGEST_DIFFERS", "", false, ""},
    {KZ4ER_XADES_OTHER_SIGNER, "KZ4ER_XADES_OTHER_SIGNER", "", false, ""},
    {KZ4ER_XADES_NO_SIGNER_CERTIFICATE, "KZ4ER_XADES_NO_SIGNER_CERTIFICATE", "", false, ""},
    {KZ4ER_XADES_UNSUPPORTED_ALGORITHM, "KZ4ER_XADES_UNSUPPORTED_ALGORITHM", "", false, ""},
    {KZ4ER_XADES_MANIFEST_REFERENCE, "KZ4ER_XADES_MANIFEST_REFERENCE", "", false, ""},
    {KZ4ER_XADES_ARCHIVE_COVERED, "KZ4ER_XADES_ARCHIVE_COVERED", "", false, ""},
    {KZ4ER_XADES_NO_VALIDATION_DATA, "KZ4ER_XADES_NO_VALIDATION_DATA", "", false, ""},
    {KZ4ER_XADES_ARCHIVE_VALUE_ONLY, "KZ4ER_XADES_ARCHIVE_VALUE_ONLY", "", false, ""},
    {KZ4ER_XADES_REVOCATION_MISSING, "KZ4ER_XADES_REVOCATION_MISSING", "", false, ""},
    {KZ4ER_XADES_QC_STATEMENT_NOT_FOUND, "KZ4ER_XADES_QC_STATEMENT_NOT_FOUND", "", false, ""},
};

}  // namespace kz4::xades
