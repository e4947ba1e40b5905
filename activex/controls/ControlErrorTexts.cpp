/*
 * Maps an error code to its English text by searching one constant table that serves both
 * controls. A flag on each row decides whether the XML-DSig control may see it, so the two tables
 * cannot drift apart in their shared rows.
 */
#include "ControlErrorTexts.h"

namespace kz4::activex {

namespace {

// One row of the table. The text is a view of a string literal, so it stays valid for the whole
// run and can be returned without a copy.
struct ErrorText {
  uint32_t code;
  std::string_view text;
  // True hides the row from the XML-DSig control; the XAdES control sees all rows.
  bool xadesOnly;
};

// Each code appears once, so the order of rows does not affect the result. A new code needs a row
// here, or both controls describe it as unknown.
constexpr ErrorText kTexts[] = {
    {0x20000000, "OK!", false},
    {0xA0000001, "Internal error", false},
    {0xA0000002, "Invalid argument", false},
    {0xA0000003, "Buffer to small", false},
    {0xA0000004, "Not implemented yet", false},
    {0xA0000005, "File not found", false},
    {0xA0000006, "Empty file", false},
    {0xA0000007, "Certificate not found", false},
    {0xA0000008, "Too many signature", false},
    {0xA0000009, "Certificate not valid", false},
    {0xA000000A, "Certificate not valid yet", false},
    {0xA000000B, "Certificate not valid expiried", false},
    {0xA000000C, "Certificate not valid revoked", false},
    {0xA000000D, "Certificate not valid onhold", false},
    {0xA000000E, "Issuser not valid onhold", false},
    {0xA000000F, "No valid CRL", false},
    {0xA0000010, "Certificate qualified desc", false},
    {0xA0000011, "Unable to find hashid", false},
    {0xA0000012, "Unable to delete CRL (read only)", true},
    {0xA0000013, "Unable to delete CRL", true},
    {0xA0000014, "No valid OCSP", true},
    {0xA0000020, "Unable to open store", false},
    {0xA0010001, "Capicom initialization", false},
    {0xA0010002, "Capicom not initialized", false},
    {0xA0010003, "Capicom store open", false},
    {0xA0010004, "Capicom store empty", false},
    {0xA0010005, "Capicom. Certificate not find.", false},
    {0xA0010006, "Capicom. Certificate select.", false},
    {0xA0010007, "Capicom. Certificate not selected.", false},
    {0xA0010008, "Capicom. Cerificate context.", false},
    {0xA0010009, "Capicom. Private key. ", false},
    {0xA001000A, "Capicom. Certificate import.", false},
    {0xA001000B, "Capicom. Certificate object.", false},
    {0xA001000C, "Capicom. Utilities object.", false},
    {0xA001000D, "Capicom. Store object.", false},
    {0xA0030001, "Unable to parse document", false},
    {0xA0030002, "Unable to create document", false},
    {0xA0030003, "Call SetXMLDocument first", false},
    {0xA0030004, "Call SetSignatureDocument first", false},
    {0xA0030005, "Protocol not supported", false},
    {0xA0040001, "No reference set. Use SetXMLToSign.", false},
    {0xA0040002, "Signature not found", false},
    {0xA0040003, "Invalid signature", false},
    {0xA0040004, "Not valid XML file", false},
    {0xA0040005, "DB not set", false},
    {0xA0040006, "DB connection error", false},
    {0xA0040007, "DB query desc", false},
    {0xA0040008, "DB get desc", false},
};

}  // namespace

std::string_view EnglishErrorText(uint32_t code, ErrorTable table) {
  for (const ErrorText& entry : kTexts) {
    // For 0xA0000012 the XAdES table gives "Unable to delete CRL (read only)". With the XmlDsig
    // table the same row is passed over, the search runs to the end, and the unknown text is
    // returned.
    if (entry.code == code && (table == ErrorTable::XAdES || !entry.xadesOnly)) {
      return entry.text;
    }
  }
  // The result is never empty for an unlisted code, so callers need no check of their own.
  return "Unknown error code";
}

}  // namespace kz4::activex
