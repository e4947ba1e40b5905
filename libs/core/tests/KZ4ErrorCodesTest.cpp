/*
 * Checks the core library's result codes against a second, hand-written list, so a changed value,
 * name, text or flag fails here. The pinned part of each kCoreCodes row goes to
 * ExpectTableHoldsPinnedCodes together with kResultCodes. Each code is then looked up with
 * FindResultCode and compared with both forms of KZ4Error::GetErrorDescription. The last test
 * takes codes that are in no row and expects no lookup result, an empty text and a false answer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "KZ4Error.h"
#include "KZ4ErrorCodes.h"
#include "ResultCodeTableCheck.h"

namespace {

// One expected row, filled by position, so the field order must match the initializers below. The
// pinned part gives the code both as a constant and as a literal number.
struct CoreCode {
  kz4::test::PinnedCode pinned;
  const char* text;     // KZ4Error::GetErrorDescription's text
  bool namedByLibrary;  // the member form's answer
  // Compared with the table row only and independent of the other fields: KZ4ER_INVALID_ARGUMENT
  // has a failure text but is not named, while KZ4ER_NO_VALID_CRL is named and has none.
  const char* failureText;
};

// Every code of the core library with the value, text and naming its interface fixes.
const CoreCode kCoreCodes[] = {
    {{KZ4ER_OK, 0x20000000, "KZ4ER_OK"}, "OK", true, ""},
    {{KZ4ER_INTERNAL_ERROR, 0xA0000001, "KZ4ER_INTERNAL_ERROR"}, "", true, "Internal error"},
    {{KZ4ER_INVALID_ARGUMENT, 0xA0000002, "KZ4ER_INVALID_ARGUMENT"}, "", false, "Invalid argument"},
    {{KZ4ER_BUFFER_TOO_SMALL, 0xA0000003, "KZ4ER_BUFFER_TOO_SMALL"}, "", false, ""},
    {{KZ4ER_NOT_IMPLEMENTED, 0xA0000004, "KZ4ER_NOT_IMPLEMENTED"}, "", false, ""},
    {{KZ4ER_FILE_NOT_FOUND, 0xA0000005, "KZ4ER_FILE_NOT_FOUND"}, "", false, ""},
    {{KZ4ER_BAD_DATA, 0xA0000006, "KZ4ER_BAD_DATA"}, "", false, ""},
    {{KZ4ER_CERTIFICATE_NOT_FOUND, 0xA0000007, "KZ4ER_CERTIFICATE_NOT_FOUND"},
     "",
     true,
     "Certificate not found"},
    {{KZ4ER_TOO_MANY_CERTIFICATES, 0xA0000008, "KZ4ER_TOO_MANY_CERTIFICATES"}, "", false, ""},
    {{KZ4ER_CERTIFICATE_NOT_VALID, 0xA0000009, "KZ4ER_CERTIFICATE_NOT_VALID"}, "", false, ""},
    {{KZ4ER_CERTIFICATE_NOT_VALID_YET, 0xA000000A, "KZ4ER_CERTIFICATE_NOT_VALID_YET"},
     "",
     true,
     ""},
    {{KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, 0xA000000B, "KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED"},
     "",
     true,
     ""},
    {{KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, 0xA000000C, "KZ4ER_CERTIFICATE_NOT_VALID_REVOKED"},
     "",
     true,
     ""},
    {{KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD, 0xA000000D, "KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD"},
     "",
     true,
     ""},
    {{KZ4ER_NO_ISSUER_CERTIFICATE, 0xA000000E, "KZ4ER_NO_ISSUER_CERTIFICATE"}, "", true, ""},
    {{KZ4ER_NO_VALID_CRL, 0xA000000F, "KZ4ER_NO_VALID_CRL"}, "", true, ""},
    {{KZ4ER_CERTIFICATE_QUALIFIED, 0xA0000010, "KZ4ER_CERTIFICATE_QUALIFIED"}, "", false, ""},
    {{KZ4ER_NO_SHA1_HASH, 0xA0000011, "KZ4ER_NO_SHA1_HASH"}, "", false, "Unable to find hash id"},
    {{KZ4ER_CRL_READ_ONLY, 0xA0000012, "KZ4ER_CRL_READ_ONLY"}, "", false, ""},
    {{KZ4ER_CRL_NOT_DELETED, 0xA0000013, "KZ4ER_CRL_NOT_DELETED"}, "", false, ""},
    {{KZ4ER_NO_VALID_OCSP, 0xA0000014, "KZ4ER_NO_VALID_OCSP"}, "", false, ""},
    {{KZ4ER_UNEXPECTED_CRITICAL_EXTENSION, 0xA0000015, "KZ4ER_UNEXPECTED_CRITICAL_EXTENSION"},
     "",
     false,
     ""},
    {{KZ4ER_STORE_NOT_OPENED, 0xA0000020, "KZ4ER_STORE_NOT_OPENED"}, "", false, ""},
    {{KZ4ER_CERTIFICATE_SELECTION, 0xA0010006, "KZ4ER_CERTIFICATE_SELECTION"}, "", false, ""},
    {{KZ4ER_PRIVATE_KEY, 0xA0010009, "KZ4ER_PRIVATE_KEY"}, "", false, ""},
};

TEST(KZ4ErrorCodesTest, EveryCodeHasItsSpecifiedValueNameAndText) {
  // The loop further down starts from the expected codes, so by itself it would not notice an
  // extra row in kResultCodes. That is why the whole table is also handed over at once.
  std::vector<kz4::test::PinnedCode> pinned;
  for (const CoreCode& code : kCoreCodes) {
    pinned.push_back(code.pinned);
  }
  kz4::test::ExpectTableHoldsPinnedCodes(kz4::core::kResultCodes, pinned);

  const KZ4Error error;
  for (const CoreCode& code : kCoreCodes) {
    SCOPED_TRACE(code.pinned.name);
    const std::optional<kz4::core::ResultCode> row = kz4::core::FindResultCode(code.pinned.value);
    // Has to stop the test, because the lines below dereference the optional.
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->text, code.text);
    EXPECT_EQ(row->namedByLibrary, code.namedByLibrary);
    EXPECT_EQ(row->failureText, code.failureText);
    EXPECT_STREQ(KZ4Error::GetErrorDescription(code.pinned.value), code.text);
    EXPECT_EQ(error.GetErrorDescription(code.pinned.value, nullptr, nullptr), code.namedByLibrary);
  }
}

// The match must be exact: 0xA0000016 lies just past KZ4ER_UNEXPECTED_CRITICAL_EXTENSION
// (0xA0000015), in the gap before KZ4ER_STORE_NOT_OPENED (0xA0000020), and 0x20000001 is one above
// KZ4ER_OK.
TEST(KZ4ErrorCodesTest, CodesOfOtherLibrariesAreNotTheCoreLibrarys) {
  const KZ4Error error;
  // An engine failure, an XML document code, a selection code without a name, and neighbours.
  for (const uint32_t code :
       {0x20000001u, 0xA0030001u, 0xA0010001u, 0xA0000016u, 0u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(kz4::core::FindResultCode(code).has_value());
    // An unknown code yields an empty string and not a null pointer, which EXPECT_STREQ would tell
    // apart.
    EXPECT_STREQ(KZ4Error::GetErrorDescription(code), "");
    EXPECT_FALSE(error.GetErrorDescription(code, nullptr, nullptr));
  }
}

}  // namespace
