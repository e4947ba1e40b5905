// The KZ4XAdES object frame: construction, the hash choice, errors, the operation log, the result
// slots and clear.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XAdESTestAccess.h"
#include "TempDir.h"

namespace {

using Access = KZ4XAdESTestAccess;

// One log line: local date and time to the millisecond, a tab, the text, CR LF.
std::string LogLine(const std::string& text) {
  // The text goes into the pattern as it is, so a caller must escape regex characters such as
  // parentheses. The raw part is left to the regex engine, while the closing CR LF are real
  // characters.
  return R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}:\d{3} \t)" + text + "\r\n";
}

// Uses the two-call protocol: a null buffer asks for the size and returns 1 when a text is
// recorded, then a second call copies it and returns 0. With a log open, each of these calls
// writes its own line, which tests that match the log must count.
std::string Description(KZ4XAdES& x) {
  uint32_t size = 0;
  if (x.GetLastErrorDescription(&size, nullptr) != 1) {
    return "<none>";
  }
  std::string text(size, '\0');
  EXPECT_EQ(x.GetLastErrorDescription(&size, text.data()), 0u);
  // The reported size counts the terminating zero, so it is cut off here; otherwise comparison
  // with a plain literal would fail on the extra character.
  text.resize(size - 1);
  return text;
}

TEST(KZ4XAdESObject, FreshObjectState) {
  KZ4XAdES x;
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(Description(x), "<none>");
  EXPECT_EQ(Access::NarrowSlot(x), nullptr);
  EXPECT_EQ(Access::WideSlot(x), nullptr);
  EXPECT_FALSE(Access::LogIsOn(x));
  EXPECT_EQ(Access::CommitmentType(x), 0);
  EXPECT_EQ(Access::EpesVerifyResult(x), 0);
  EXPECT_TRUE(Access::HasXmlDeclaration(x));
  EXPECT_EQ(Access::SigningCertificateUri(x), nullptr);
  EXPECT_EQ(KZ4XAdES::GetVersion(), 2u);
}

// The selectors are static and shared by every object. Both go to 1 through the first object, and
// merely constructing the second puts them back to 0, so a hash choice must be made after the last
// construction.
TEST(KZ4XAdESObject, ConstructionResetsBothSelectorsForEveryObject) {
  KZ4XAdES first;
  ASSERT_TRUE(first.SetHashType(0x10001, KZ4XADES_HASH_SHA256));
  ASSERT_EQ(KZ4XAdES::GetReferenceDigestType(), 1);
  ASSERT_EQ(KZ4XAdES::GetSignatureHashType(), 1);
  KZ4XAdES second;
  EXPECT_EQ(KZ4XAdES::GetReferenceDigestType(), 0);
  EXPECT_EQ(KZ4XAdES::GetSignatureHashType(), 0);
}

// One SetHashType call, its expected return value and error code, and what both selectors hold
// after it.
struct HashCase {
  uint32_t mask;
  uint32_t type;
  bool ok;
  uint32_t code;
  int32_t reference;  // selectors afterwards; both start at 1 (SHA-256)
  int32_t signature;
  const char* what;
};

// Bit 0x00001 of the mask picks the reference digest and bit 0x10000 the signature hash. For
// example, mask 0x00001 with type 3 moves the selectors from 1 and 1 to 3 and 1. A nonzero mask
// without either bit still succeeds, whereas mask 0 or a refused type leaves both selectors alone.
const HashCase kHashCases[] = {
    {0x10001, 3, true, KZ4ER_OK, 3, 3, "both to SHA-512"},
    {0x10001, 0, true, KZ4ER_OK, 0, 0, "both to SHA-1"},
    {0x00001, 3, true, KZ4ER_OK, 3, 1, "reference digest only"},
    {0x10000, 3, true, KZ4ER_OK, 1, 3, "signature hash only"},
    {0x00001, 0, true, KZ4ER_OK, 0, 1, "reference digest to SHA-1"},
    {0x00002, 3, true, KZ4ER_OK, 1, 1, "other bits: success, nothing changes"},
    {0x20000, 0, true, KZ4ER_OK, 1, 1, "other bit of the high half"},
    {0xFFFFFFFF, 0, true, KZ4ER_OK, 0, 0, "all bits: both"},
    {0x00000, 3, false, KZ4ER_INVALID_ARGUMENT, 1, 1, "mask 0"},
    {0x10001, 2, false, KZ4ER_INVALID_ARGUMENT, 1, 1, "type 2 is never stored"},
    {0x10001, 4, false, KZ4ER_INVALID_ARGUMENT, 1, 1, "unknown type"},
    {0x00001, 0xFFFFFFFF, false, KZ4ER_INVALID_ARGUMENT, 1, 1, "type -1"},
};

TEST(KZ4XAdESObject, SetHashType) {
  for (const HashCase& c : kHashCases) {
    SCOPED_TRACE(c.what);
    KZ4XAdES x;
    // Construction has just set both selectors to 0, so each case first raises them to 1. The
    // successful cases write 0 or 3, which makes an untouched selector distinguishable from a
    // written one.
    ASSERT_TRUE(x.SetHashType(0x10001, KZ4XADES_HASH_SHA256));
    EXPECT_EQ(x.SetHashType(c.mask, c.type), c.ok);
    EXPECT_EQ(x.GetLastError(), c.code);
    // Holds for the refused cases too: a bad argument sets the error code but records no
    // description.
    EXPECT_EQ(Description(x), "<none>");
    EXPECT_EQ(KZ4XAdES::GetReferenceDigestType(), c.reference);
    EXPECT_EQ(KZ4XAdES::GetSignatureHashType(), c.signature);
  }
}

TEST(KZ4XAdESObject, SuccessClearsAnEarlierFailure) {
  KZ4XAdES x;
  Access::RecordFailure(x, KZ4ER_FILE_NOT_FOUND, "SetFileToSign - File not found");
  ASSERT_TRUE(x.SetHashType(1, 1));
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(Description(x), "<none>");
}

TEST(KZ4XAdESObject, FailureTextsNameTheClassInTheRecordOnly) {
  kz4test::TempDir dir;
  const std::filesystem::path log = dir.path() / "ops.log";
  KZ4XAdES x;
  ASSERT_TRUE(x.LogAllOperation(log.c_str()));
  // RecordFailure hands back the code it was given. The text is passed without the class name,
  // which is put in front in the stored description but not in the log line.
  EXPECT_EQ(Access::RecordFailure(x, KZ4ER_XADES_NO_SIGNATURE_FILE, "SignEx - no SignatureFile(0)"),
            KZ4ER_XADES_NO_SIGNATURE_FILE);
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_NO_SIGNATURE_FILE);
  EXPECT_EQ(Description(x), "KZ4XAdES::SignEx - no SignatureFile(0)");
  const std::string content = kz4test::ReadFileBytes(log);
  // The two description lines come from the size query and the copy inside Description.
  // GetLastError adds no line of its own.
  const std::regex expected(LogLine(R"(SignEx - no SignatureFile\(0\))") +
                            LogLine("GetLastErrorDescription") +
                            LogLine("GetLastErrorDescription"));
  EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

TEST(KZ4XAdESObject, OperationLogFormatOnAFile) {
  kz4test::TempDir dir;
  const std::filesystem::path log = dir.path() / "kz4xades.log";
  // An older log of that name is replaced.
  dir.WriteFile("kz4xades.log", "old content\r\n");
  KZ4XAdES x;
  ASSERT_TRUE(x.LogAllOperation(log.c_str()));
  EXPECT_TRUE(Access::LogIsOn(x));
  Access::LogOperation(x, "SignEx start");
  uint32_t size = 0;
  // A size query on its own is logged as well, even though there is no failure to describe.
  x.GetLastErrorDescription(&size, nullptr);
  // The call returns false and yet its name appears in the log, so a line does not imply success.
  EXPECT_FALSE(x.SetSignatureProductionPlace("Warszawa", "mazowieckie", "00-001", "PL"));
  Access::LogOperation(x, "SignEx -  OK");
  // Read while the object is still alive, so the lines must have reached the file before the log
  // is closed. The match covers the whole content, so any remainder of the old log would fail it.
  const std::string content = kz4test::ReadFileBytes(log);
  const std::regex expected(LogLine("SignEx start") + LogLine("GetLastErrorDescription") +
                            LogLine("SetSignatureProductionPlace") + LogLine("SignEx -  OK"));
  EXPECT_TRUE(std::regex_match(content, expected)) << content;
}

TEST(KZ4XAdESObject, LogDateAndTimeAreInRange) {
  kz4test::TempDir dir;
  const std::filesystem::path log = dir.path() / "t.log";
  KZ4XAdES x;
  ASSERT_TRUE(x.LogAllOperation(log.c_str()));
  Access::LogOperation(x, "one");
  const std::string content = kz4test::ReadFileBytes(log);
  std::smatch m;
  const std::regex line(R"((\d{4})/(\d{2})/(\d{2}) (\d{2}):(\d{2}):(\d{2}):(\d{3}) \tone\r\n)");
  ASSERT_TRUE(std::regex_match(content, m, line)) << content;
  EXPECT_GE(std::stoi(m[1]), 2024);
  EXPECT_GE(std::stoi(m[2]), 1);
  EXPECT_LE(std::stoi(m[2]), 12);
  EXPECT_GE(std::stoi(m[3]), 1);
  EXPECT_LE(std::stoi(m[3]), 31);
  EXPECT_LE(std::stoi(m[4]), 23);
  EXPECT_LE(std::stoi(m[5]), 59);
  // A seconds value of 60 is allowed because C library time can report a leap second.
  EXPECT_LE(std::stoi(m[6]), 60);
  EXPECT_LE(std::stoi(m[7]), 999);
}

TEST(KZ4XAdESObject, NoLogUntilAFileIsNamed) {
  kz4test::TempDir dir;
  KZ4XAdES x;
  Access::LogOperation(x, "before");
  uint32_t size = 0;
  x.GetLastErrorDescription(&size, nullptr);
  // An empty name turns logging on without a file: nothing is written anywhere.
  EXPECT_TRUE(x.LogAllOperation(""));
  EXPECT_TRUE(Access::LogIsOn(x));
  Access::LogOperation(x, "after");
  // A null name is accepted like an empty one, and logging after it must do no harm.
  EXPECT_TRUE(x.LogAllOperation(nullptr));
  Access::LogOperation(x, "after null");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(KZ4XAdESObject, UnopenableLogIsNoFailure) {
  kz4test::TempDir dir;
  // The parent directory is never created, so the log cannot be opened. The call must still return
  // true and leave the error code at OK.
  const std::filesystem::path log = dir.path() / "missing" / "x.log";
  KZ4XAdES x;
  EXPECT_TRUE(x.LogAllOperation(log.c_str()));
  Access::LogOperation(x, "lost");
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST(KZ4XAdESObject, NamingANewLogEndsTheOldOne) {
  kz4test::TempDir dir;
  const std::filesystem::path first = dir.path() / "first.log";
  const std::filesystem::path second = dir.path() / "second.log";
  KZ4XAdES x;
  ASSERT_TRUE(x.LogAllOperation(first.c_str()));
  Access::LogOperation(x, "one");
  ASSERT_TRUE(x.LogAllOperation(second.c_str()));
  Access::LogOperation(x, "two");
  // Each file must match exactly one line, which shows that "two" did not also go to the first log
  // and that "one" was not carried over.
  EXPECT_TRUE(std::regex_match(kz4test::ReadFileBytes(first), std::regex(LogLine("one"))));
  EXPECT_TRUE(std::regex_match(kz4test::ReadFileBytes(second), std::regex(LogLine("two"))));
}

// One step of a slot sequence: 'N' a narrow result, 'W' a UTF-16 result, 'R' the previous
// narrow result handed out again.
struct SlotStep {
  char kind;
  // Ignored for an 'R' step, which takes its text from the narrow slot.
  const char* text;
  const char* narrowAfter;  // null: the narrow slot is empty afterwards
  const char16_t* wideAfter;
};

// The steps run in order on one object, so each expectation depends on what earlier steps left in
// the slots.
struct SlotCase {
  const char* what;
  std::vector<SlotStep> steps;
};

// A UTF-16 result empties the narrow slot, but a narrow result leaves the UTF-16 slot as it was.
// Empty text still fills a slot: the expected value is then an empty string, not null.
const SlotCase kSlotCases[] = {
    {"two narrow results in a row",
     {{'N', "first", "first", nullptr}, {'N', "second", "second", nullptr}}},
    {"a UTF-16 result frees the narrow one",
     {{'N', "first", "first", nullptr}, {'W', "wide", nullptr, u"wide"}}},
    {"a narrow result keeps the UTF-16 one",
     {{'W', "wide", nullptr, u"wide"}, {'N', "narrow", "narrow", u"wide"}}},
    {"UTF-16 after UTF-16",
     {{'W', "one", nullptr, u"one"},
      {'N', "n", "n", u"one"},
      {'W',
       "\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       nullptr, u"\u0141\u00F3d\u017A"}}},
    {"empty texts", {{'N', "", "", nullptr}, {'W', "", nullptr, u""}, {'N', "", "", u""}}},
    {"the previous narrow result handed out again",
     {{'N', "again", "again", nullptr}, {'R', "", "again", nullptr}, {'R', "", "again", nullptr}}},
};

std::u16string Utf16(std::string_view utf8) {
  // The cases use only ASCII and two-byte sequences.
  std::u16string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(c);
    } else {
      // Joins five bits of the lead byte with six of the next: C5 81 gives 5 * 64 + 1 = 321, which
      // is U+0141. The increment consumes the second byte, so the input must not end on a lead
      // byte.
      out.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (utf8[++i] & 0x3F)));
    }
  }
  return out;
}

TEST(KZ4XAdESObject, ResultSlots) {
  for (const SlotCase& c : kSlotCases) {
    SCOPED_TRACE(c.what);
    KZ4XAdES x;
    for (const SlotStep& step : c.steps) {
      SCOPED_TRACE(step.kind);
      if (step.kind == 'N') {
        const char* out = Access::SetNarrowResult(x, step.text);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out, Access::NarrowSlot(x));
      } else if (step.kind == 'R') {
        // The source is the slot's own buffer, so the setter must copy the text before it frees
        // the old block; freeing first would read released memory.
        const char* out = Access::SetNarrowResult(x, Access::NarrowSlot(x));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out, Access::NarrowSlot(x));
      } else {
        // The converted string is a temporary that dies at the end of this statement, so the slot
        // needs its own copy for the checks below.
        const char16_t* out = Access::SetWideResult(x, Utf16(step.text));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out, Access::WideSlot(x));
      }
      if (step.narrowAfter == nullptr) {
        EXPECT_EQ(Access::NarrowSlot(x), nullptr);
      } else {
        ASSERT_NE(Access::NarrowSlot(x), nullptr);
        EXPECT_STREQ(Access::NarrowSlot(x), step.narrowAfter);
      }
      if (step.wideAfter == nullptr) {
        EXPECT_EQ(Access::WideSlot(x), nullptr);
      } else {
        ASSERT_NE(Access::WideSlot(x), nullptr);
        EXPECT_EQ(std::u16string(Access::WideSlot(x)), step.wideAfter);
      }
    }
    // The destructor frees whatever the slots still hold (the sanitizer build reports a leak).
  }
}

TEST(KZ4XAdESObject, ResultBlocksCarryTheTerminator) {
  KZ4XAdES x;
  const char* narrow = Access::SetNarrowResult(x, std::string_view("abc\0def", 3));
  // Reads one character past the three of the view, so the block must hold four bytes, the last
  // one zero. The UTF-16 check does the same with three units for two characters.
  EXPECT_EQ(std::string(narrow, 4), std::string("abc\0", 4));
  const char16_t* wide = Access::SetWideResult(x, u"xy");
  EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"xy\0", 3));
}

TEST(KZ4XAdESObject, ClearForgetsOneSignatureInputsOnly) {
  KZ4XAdES x;
  Access::FillInputs(x);
  const char* narrow = Access::SetNarrowResult(x, "kept");
  Access::RecordFailure(x, KZ4ER_BAD_DATA, "SetXMLToSign - bad data");
  ASSERT_TRUE(x.SetHashType(0x10001, 3));
  EXPECT_TRUE(x.clear());
  // The sum includes the capacity of three of the vectors, so zero means their storage was
  // released as well as their elements removed.
  EXPECT_EQ(Access::ForgottenInputsLeft(x), 0u);
  EXPECT_EQ(Access::PolicyId(x), "1.2.3");
  EXPECT_EQ(Access::PolicyDigest(x), "cG9saWN5");
  EXPECT_EQ(Access::CommitmentType(x), 4);
  EXPECT_EQ(Access::Doctype(x), "<!DOCTYPE a>");
  // Compares addresses, not text: a result pointer already given to a caller must stay valid
  // across clear.
  EXPECT_EQ(Access::NarrowSlot(x), narrow);
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);  // from SetHashType
  EXPECT_EQ(KZ4XAdES::GetReferenceDigestType(), 3);
  EXPECT_EQ(KZ4XAdES::GetSignatureHashType(), 3);
}

TEST(KZ4XAdESObject, ClearKeepsTheErrorRecord) {
  KZ4XAdES x;
  Access::RecordFailure(x, KZ4ER_BAD_DATA, "SetXMLToSign - bad data");
  // No successful call comes between the failure and the checks, so the surviving code and text
  // show that clear itself does not touch the record.
  EXPECT_TRUE(x.clear());
  EXPECT_EQ(x.GetLastError(), KZ4ER_BAD_DATA);
  EXPECT_EQ(Description(x), "KZ4XAdES::SetXMLToSign - bad data");
}

TEST(KZ4XAdESObject, SigningCertificateUriIsCopied) {
  KZ4XAdES x;
  std::string uri = "http://example.test/cert.cer";
  EXPECT_TRUE(x.SetSigningCertificateURI(uri.c_str()));
  // Changing the caller's buffer after the call would show through if the object had kept the
  // pointer instead of a copy.
  uri[0] = 'X';
  EXPECT_STREQ(Access::SigningCertificateUri(x), "http://example.test/cert.cer");
  EXPECT_TRUE(x.SetSigningCertificateURI("second"));
  EXPECT_STREQ(Access::SigningCertificateUri(x), "second");
  // Null is a valid argument that removes the stored URI.
  EXPECT_TRUE(x.SetSigningCertificateURI(nullptr));
  EXPECT_EQ(Access::SigningCertificateUri(x), nullptr);
  EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
}

TEST(KZ4XAdESObject, ProductionPlaceLeavesTheRecord) {
  KZ4XAdES x;
  Access::RecordFailure(x, KZ4ER_XADES_NOT_FOUND, "GetCommitmentValue - not found");
  // Returns false without recording a failure, so the earlier code and description remain; a
  // caller cannot learn from GetLastError why this call returned false.
  EXPECT_FALSE(x.SetSignatureProductionPlace("a", "b", "c", "d"));
  EXPECT_EQ(x.GetLastError(), KZ4ER_XADES_NOT_FOUND);
  EXPECT_EQ(Description(x), "KZ4XAdES::GetCommitmentValue - not found");
}

}  // namespace
