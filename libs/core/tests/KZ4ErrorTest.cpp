/*
 * Pins how a KZ4Error keeps a code with an optional description and how callers copy that
 * description out. SetLastError replaces both, while SetErrorDescription formats a new text and
 * leaves the code. Reading takes two calls to GetLastErrorDescription: one with a null buffer to
 * learn the size including the terminator, then one with a buffer of that size. Further tests
 * cover the answers for bare codes and the independence of copied records.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KZ4Error.h"

namespace {

TEST(KZ4ErrorTest, NewRecordIsSuccessWithoutDescription) {
  KZ4Error error;
  EXPECT_EQ(error.GetLastError(), KZ4ER_OK);
  // Starts non-zero so that the query has to write the 0 itself.
  uint32_t size = 77;
  EXPECT_EQ(error.GetLastErrorDescription(&size, nullptr), 0u);
  EXPECT_EQ(size, 0u);
  char buffer[4] = {'x', 'x', 'x', 'x'};
  size = sizeof buffer;
  // Without a description a copy request returns 0xFFFFFFFF and leaves the buffer alone, while the
  // size query returns 0. With a description the copy returns 0 and the query returns 1.
  EXPECT_EQ(error.GetLastErrorDescription(&size, buffer), 0xFFFFFFFFu);
  EXPECT_EQ(buffer[0], 'x');
}

TEST(KZ4ErrorTest, DescriptionCopiesFollowTheBufferTable) {
  KZ4Error error;
  EXPECT_EQ(error.SetLastError(KZ4ER_FILE_NOT_FOUND, "abc"), KZ4ER_FILE_NOT_FOUND);
  EXPECT_EQ(error.GetLastErrorDescription(nullptr, nullptr), 0xFFFFFFFFu);

  uint32_t size = 0;
  EXPECT_EQ(error.GetLastErrorDescription(&size, nullptr), 1u);
  EXPECT_EQ(size, 4u);

  struct Row {
    uint32_t given;
    uint32_t sizeAfter;
    std::string copied;  // bytes written into the buffer, the rest keeps its guard
  };
  // The text needs 4 bytes with its terminator. A smaller buffer still gives return value 0 but
  // receives a cut, unterminated copy: given 2, it holds "ab" and size stays 2. Callers therefore
  // cannot detect truncation from the return value. The explicit length 4 keeps the zero byte
  // inside the expected string.
  const Row rows[] = {
      {8, 4, std::string("abc\0", 4)},
      {4, 4, std::string("abc\0", 4)},
      {3, 3, "abc"},
      {2, 2, "ab"},
      {0, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    char buffer[10];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t s = row.given;
    EXPECT_EQ(error.GetLastErrorDescription(&s, buffer), 0u);
    EXPECT_EQ(s, row.sizeAfter);
    EXPECT_EQ(std::string(buffer, row.copied.size()), row.copied);
    EXPECT_EQ(buffer[row.copied.size()], '#') << "wrote past the copied part";
  }
}

TEST(KZ4ErrorTest, NullTextRemovesTheDescription) {
  KZ4Error error;
  error.SetLastError(KZ4ER_INTERNAL_ERROR, "old text");
  // A null text drops the old one, so it cannot be read together with the new code.
  error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
  char buffer[16] = "unchanged";
  uint32_t size = sizeof buffer;
  EXPECT_EQ(error.GetLastErrorDescription(&size, buffer), 0xFFFFFFFFu);
  EXPECT_STREQ(buffer, "unchanged");
  EXPECT_EQ(error.GetLastError(), KZ4ER_INVALID_ARGUMENT);
}

TEST(KZ4ErrorTest, FormattedDescriptionKeepsTheCode) {
  KZ4Error error;
  error.SetLastError(KZ4ER_CERTIFICATE_NOT_FOUND, nullptr);
  EXPECT_TRUE(error.SetErrorDescription("KZ4Certificate::IsValid,line %d - invalid argument", 12));
  EXPECT_EQ(error.GetLastError(), KZ4ER_CERTIFICATE_NOT_FOUND);
  char buffer[64];
  uint32_t size = sizeof buffer;
  ASSERT_EQ(error.GetLastErrorDescription(&size, buffer), 0u);
  EXPECT_STREQ(buffer, "KZ4Certificate::IsValid,line 12 - invalid argument");
  EXPECT_EQ(size, std::strlen(buffer) + 1);

  // A null format is refused and the earlier text stays, unlike a null text passed to
  // SetLastError, which removes it.
  EXPECT_FALSE(error.SetErrorDescription(nullptr));
  size = sizeof buffer;
  ASSERT_EQ(error.GetLastErrorDescription(&size, buffer), 0u);
  EXPECT_STREQ(buffer, "KZ4Certificate::IsValid,line 12 - invalid argument");
}

TEST(KZ4ErrorTest, LongFormattedDescriptionIsWhole) {
  KZ4Error error;
  // 5000 letters, the dash, "end" and the terminator make the 5005 bytes expected below, so
  // formatting through a small fixed buffer would show as a cut text.
  const std::string longText(5000, 'q');
  ASSERT_TRUE(error.SetErrorDescription("%s-%s", longText.c_str(), "end"));
  uint32_t size = 0;
  error.GetLastErrorDescription(&size, nullptr);
  ASSERT_EQ(size, 5005u);
  std::string buffer(size, '\0');
  ASSERT_EQ(error.GetLastErrorDescription(&size, buffer.data()), 0u);
  // Positions 4995 to 5003 hold the last five letters and "-end"; the terminator follows at 5004.
  EXPECT_EQ(buffer.substr(4995, 9), std::string("qqqqq-end"));
}

TEST(KZ4ErrorTest, ErrorDescriptionOfCodes) {
  EXPECT_STREQ(KZ4Error::GetErrorDescription(KZ4ER_OK), "OK");
  // A code can have an empty text here and still be named by the member form below.
  EXPECT_STREQ(KZ4Error::GetErrorDescription(KZ4ER_INTERNAL_ERROR), "");

  const KZ4Error error;
  const struct {
    uint32_t code;
    bool named;
  } rows[] = {
      {KZ4ER_OK, true},
      {KZ4ER_INTERNAL_ERROR, true},
      {KZ4ER_CERTIFICATE_NOT_FOUND, true},
      {KZ4ER_CERTIFICATE_NOT_VALID_YET, true},
      {KZ4ER_CERTIFICATE_NOT_VALID_EXPIRIED, true},
      {KZ4ER_CERTIFICATE_NOT_VALID_REVOKED, true},
      {KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD, true},
      {KZ4ER_NO_ISSUER_CERTIFICATE, true},
      {KZ4ER_NO_VALID_CRL, true},
      {KZ4ER_INVALID_ARGUMENT, false},
      {KZ4ER_CERTIFICATE_NOT_VALID, false},
      {KZ4ER_CERTIFICATE_QUALIFIED, false},
      {0x20000036, false},
      {0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    // The member form leaves size at 5 whether or not the code is named, so its answer is the
    // return value alone.
    uint32_t size = 5;
    EXPECT_EQ(error.GetErrorDescription(row.code, &size, nullptr), row.named);
    EXPECT_EQ(size, 5u);
  }
}

TEST(KZ4ErrorTest, CopiesOwnTheirDescriptions) {
  KZ4Error original;
  original.SetLastError(KZ4ER_FILE_NOT_FOUND, "first");
  // Copy construction and assignment are separate paths, and each has to duplicate the text. If
  // either shared the pointer, changing the original below would alter or free the copy's text.
  KZ4Error copy(original);
  KZ4Error assigned;
  assigned = original;
  original.SetLastError(KZ4ER_BAD_DATA, "second");  // releases the original's text only

  char buffer[16];
  for (const KZ4Error* e : {&copy, &assigned}) {
    uint32_t size = sizeof buffer;
    ASSERT_EQ(e->GetLastErrorDescription(&size, buffer), 0u);
    EXPECT_STREQ(buffer, "first");
    EXPECT_EQ(e->GetLastError(), KZ4ER_FILE_NOT_FOUND);
  }
  // An assignment that released its own text before copying would read freed memory here.
  assigned = assigned;  // self-assignment keeps the text
  uint32_t size = sizeof buffer;
  ASSERT_EQ(assigned.GetLastErrorDescription(&size, buffer), 0u);
  EXPECT_STREQ(buffer, "first");
}

}  // namespace
