#include <gtest/gtest.h>

#include <cstdint>

#include "KZ4ErrorCodes.h"
#include "KZ4XMLCodes.h"
#include "ResultCodeTableCheck.h"

namespace {

// The XML document codes with the values their interface fixes, in order.
const kz4::test::PinnedCode kXmlCodes[] = {
    {KZ4ER_XML_NOT_WELL_FORMED, 0xA0030001, "KZ4ER_XML_NOT_WELL_FORMED"},
    {KZ4ER_XML_NOT_CREATED, 0xA0030002, "KZ4ER_XML_NOT_CREATED"},
    {KZ4ER_XML_NO_DOCUMENT, 0xA0030003, "KZ4ER_XML_NO_DOCUMENT"},
    {KZ4ER_XML_NO_SIGNATURE_DOCUMENT, 0xA0030004, "KZ4ER_XML_NO_SIGNATURE_DOCUMENT"},
    {KZ4ER_XML_PROTOCOL_NOT_SUPPORTED, 0xA0030005, "KZ4ER_XML_PROTOCOL_NOT_SUPPORTED"},
};

TEST(KZ4XMLCodesTest, EveryCodeHasItsSpecifiedValueAndName) {
  kz4::test::ExpectTableHoldsPinnedCodes(kz4::xml::kResultCodes, kXmlCodes);
  for (const kz4::core::ResultCode& row : kz4::xml::kResultCodes) {
    SCOPED_TRACE(row.name);
    // The members set these codes with texts of their own; the codes have none, and the core
    // library's table does not hold them.
    EXPECT_EQ(row.text, "");
    EXPECT_EQ(row.failureText, "");
    EXPECT_FALSE(row.namedByLibrary);
    EXPECT_FALSE(kz4::core::FindResultCode(row.code).has_value());
  }
}

TEST(KZ4XMLCodesTest, GeneralCodesAreNotInTheXmlTable) {
  for (const uint32_t code :
       {KZ4ER_OK, KZ4ER_INTERNAL_ERROR, KZ4ER_NOT_IMPLEMENTED, 0xA0030000u, 0xA0030006u}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(kz4::core::FindResultCode(kz4::xml::kResultCodes, code).has_value());
  }
}

}  // namespace
