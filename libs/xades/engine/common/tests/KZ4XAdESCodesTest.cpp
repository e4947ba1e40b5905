/*
 * Holds the engine's table of failure codes against a separate list of codes, values and names, so
 * that a changed number or name shows up in a test. One test passes both to a shared helper, then
 * walks the table itself for the rules its rows must meet. The other walks the core, XML and
 * engine tables together and requires codes and names to be unique across them. The tests share
 * only constant data, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string_view>

#include "KZ4ErrorCodes.h"
#include "common/KZ4XAdESCodes.h"
#include "KZ4XMLCodes.h"
#include "ResultCodeTableCheck.h"

namespace {

// The engine's failure codes with the values its interface fixes, in order.
const kz4::test::PinnedCode kEngineCodes[] = {
    {KZ4ER_XADES_NOT_FOUND, 0x20000001, "KZ4ER_XADES_NOT_FOUND"},
    {KZ4ER_XADES_INCORRECT, 0x20000002, "KZ4ER_XADES_INCORRECT"},
    {KZ4ER_XADES_PASSWORD_INCORRECT, 0x20000003, "KZ4ER_XADES_PASSWORD_INCORRECT"},
    {KZ4ER_XADES_ANSWER_UNREADABLE, 0x20000004, "KZ4ER_XADES_ANSWER_UNREADABLE"},
    {KZ4ER_XADES_NOT_GRANTED, 0x20000005, "KZ4ER_XADES_NOT_GRANTED"},
    {KZ4ER_XADES_NOT_STORED, 0x20000006, "KZ4ER_XADES_NOT_STORED"},
    {KZ4ER_XADES_CONTAINER_NOT_VALID, 0x20000008, "KZ4ER_XADES_CONTAINER_NOT_VALID"},
    {KZ4ER_XADES_READ_FAILED, 0x20000011, "KZ4ER_XADES_READ_FAILED"},
    {KZ4ER_XADES_PARSE_FAILED, 0x20000012, "KZ4ER_XADES_PARSE_FAILED"},
    {KZ4ER_XADES_CONTENT_OUTSIDE_ROOT, 0x20000013, "KZ4ER_XADES_CONTENT_OUTSIDE_ROOT"},
    {KZ4ER_XADES_NO_SIGNATURE_FILE, 0x20000021, "KZ4ER_XADES_NO_SIGNATURE_FILE"},
    {KZ4ER_XADES_NO_OBJECT_TO_SIGN, 0x20000022, "KZ4ER_XADES_NO_OBJECT_TO_SIGN"},
    {KZ4ER_XADES_BUILD_FAILED, 0x20000023, "KZ4ER_XADES_BUILD_FAILED"},
    {KZ4ER_XADES_REFERENCE_FAILED, 0x20000024, "KZ4ER_XADES_REFERENCE_FAILED"},
    {KZ4ER_XADES_SIGN_FAILED, 0x20000027, "KZ4ER_XADES_SIGN_FAILED"},
    {KZ4ER_XADES_CHECK_FAILED, 0x20000028, "KZ4ER_XADES_CHECK_FAILED"},
    {KZ4ER_XADES_ENVELOPED_DIGEST_FAILED, 0x20000029, "KZ4ER_XADES_ENVELOPED_DIGEST_FAILED"},
    {KZ4ER_XADES_DOCUMENT_UNREAD, 0x20000031, "KZ4ER_XADES_DOCUMENT_UNREAD"},
    {KZ4ER_XADES_NO_REFERENCE, 0x20000032, "KZ4ER_XADES_NO_REFERENCE"},
    {KZ4ER_XADES_BAD_REFERENCE, 0x20000034, "KZ4ER_XADES_BAD_REFERENCE"},
    {KZ4ER_XADES_BAD_SIGNATURE_VALUE, 0x20000035, "KZ4ER_XADES_BAD_SIGNATURE_VALUE"},
    {KZ4ER_XADES_DIGEST_DIFFERS, 0x20000036, "KZ4ER_XADES_DIGEST_DIFFERS"},
    {KZ4ER_XADES_OTHER_SIGNER, 0x20000037, "KZ4ER_XADES_OTHER_SIGNER"},
    {KZ4ER_XADES_UNSUPPORTED_ALGORITHM, 0x20000039, "KZ4ER_XADES_UNSUPPORTED_ALGORITHM"},
    {KZ4ER_XADES_MANIFEST_REFERENCE, 0x2000003A, "KZ4ER_XADES_MANIFEST_REFERENCE"},
    {KZ4ER_XADES_ARCHIVE_COVERED, 0x20000041, "KZ4ER_XADES_ARCHIVE_COVERED"},
    {KZ4ER_XADES_NO_VALIDATION_DATA, 0x20000042, "KZ4ER_XADES_NO_VALIDATION_DATA"},
    {KZ4ER_XADES_ARCHIVE_VALUE_ONLY, 0x20000043, "KZ4ER_XADES_ARCHIVE_VALUE_ONLY"},
    {KZ4ER_XADES_REVOCATION_MISSING, 0x20000044, "KZ4ER_XADES_REVOCATION_MISSING"},
    {KZ4ER_XADES_QC_STATEMENT_NOT_FOUND, 0x20000100, "KZ4ER_XADES_QC_STATEMENT_NOT_FOUND"},
};

TEST(KZ4XAdESCodesTest, EveryCodeHasItsSpecifiedValueAndName) {
  // The pinned values have gaps, for example from 0x20000006 to 0x20000008, so a new code needs a
  // row with its value written out, not one counted on from the row before.
  kz4::test::ExpectTableHoldsPinnedCodes(kz4::xades::kResultCodes, kEngineCodes);
  // The loop runs over the table and not over the pinned list, so a row added to the table alone
  // still has to meet these rules.
  for (const kz4::core::ResultCode& row : kz4::xades::kResultCodes) {
    SCOPED_TRACE(row.name);
    // Failures above success, set by each member with a text of its own.
    EXPECT_GT(row.code, KZ4ER_OK);
    // The bound is exclusive. The highest pinned value, 0x20000100, passes with room to spare,
    // while a code of 0x20010000 would fail.
    EXPECT_LT(row.code, 0x20010000u);
    EXPECT_EQ(row.text, "");
    EXPECT_EQ(row.failureText, "");
    EXPECT_FALSE(row.namedByLibrary);
  }
}

TEST(KZ4XAdESCodesTest, NoCodeOrNameStandsInTwoLibrariesTables) {
  const std::span<const kz4::core::ResultCode> tables[] = {
      kz4::core::kResultCodes, kz4::xml::kResultCodes, kz4::xades::kResultCodes};
  // Both sets are declared outside the loops so that they gather rows from the three tables. A
  // repeat fails whether it stands in one table or in two.
  std::set<uint32_t> codes;
  std::set<std::string_view> names;
  for (const auto& table : tables) {
    for (const kz4::core::ResultCode& row : table) {
      SCOPED_TRACE(row.name);
      // insert reports false in second when the value is already present, so the later of two
      // equal rows fails, and the trace names it.
      EXPECT_TRUE(codes.insert(row.code).second);
      EXPECT_TRUE(names.insert(row.name).second);
    }
  }
  // Success and the XML codes the engine also sets are found in their own tables only.
  for (const uint32_t code : {KZ4ER_OK, KZ4ER_XML_NOT_WELL_FORMED, KZ4ER_XML_NOT_CREATED}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(kz4::core::FindResultCode(kz4::xades::kResultCodes, code).has_value());
  }
}

}  // namespace
