/*
 * Reads local files through GetFileViaPath, into a vector or into a caller's buffer, and checks
 * results against files written to a temporary folder. A positive result is the file's size. For
 * the vector form, -1 stands for a null path, -2 for a missing file or a folder, and -3 for a file
 * that is empty or too long for the result type.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "KZ4File.h"
#include "TempDir.h"

namespace {

using kz4test::TempDir;

TEST(KZ4FileLocalTest, NewObjectReportsSuccess) {
  KZ4File file;
  EXPECT_EQ(file.GetLastError(), KZ4ER_OK);
  EXPECT_EQ(file.ErrorRecord().GetLastError(), KZ4ER_OK);
}

TEST(KZ4FileLocalTest, ReadIntoVectorResults) {
  TempDir dir;
  // The length of 10 is given because a plain C string would end at the zero byte, after seven
  // digits.
  const auto ten = dir.WriteFile("ten.bin", std::string("0123456\0"
                                                        "89",
                                                        10));
  const auto empty = dir.WriteFile("empty.bin", "");
  const auto big = dir.path() / "big.bin";
  {
    // A sparse file of 2 GiB: its length no longer fits the 32-bit results.
    const auto made = dir.WriteFile("big.bin", "");
    // 0x80000000 is 2147483648, one more than an int32_t can hold.
    ASSERT_EQ(::truncate(made.c_str(), 0x80000000LL), 0);
  }
  const struct {
    std::string path;
    int32_t result;
  } rows[] = {
      {ten.string(), 10},        {empty.string(), -3}, {(dir.path() / "missing.bin").string(), -2},
      {dir.path().string(), -2},  // a folder is not a file
      {big.string(), -3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    KZ4File file;
    // Starts with three bytes, so a size of 0 after a failure shows that the vector was cleared.
    std::vector<unsigned char> bytes = {1, 2, 3};
    EXPECT_EQ(file.GetFileViaPath(row.path.c_str(), bytes), row.result);
    EXPECT_EQ(bytes.size(), row.result > 0 ? static_cast<size_t>(row.result) : 0u);
  }
  KZ4File file;
  std::vector<unsigned char> bytes;
  EXPECT_EQ(file.GetFileViaPath(nullptr, bytes), -1);
  ASSERT_EQ(file.GetFileViaPath(ten.c_str(), bytes), 10);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("0123456\0"
                                                                 "89",
                                                                 10));
}

TEST(KZ4FileLocalTest, ReadIntoBufferIsASizeQueryUntilTheBufferHoldsTheFile) {
  TempDir dir;
  const auto ten = dir.WriteFile("ten.bin", "0123456789");
  KZ4File file;
  unsigned char buffer[12];
  std::fill(std::begin(buffer), std::end(buffer), '#');

  int32_t length = 0;
  EXPECT_EQ(file.GetFileViaPath(ten.c_str(), &length, nullptr), 10);
  EXPECT_EQ(length, 10);

  // Four is less than the ten bytes needed, so the call copies nothing and raises length to 10.
  length = 4;
  EXPECT_EQ(file.GetFileViaPath(ten.c_str(), &length, buffer), 10);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(buffer[0], '#');

  length = 10;
  EXPECT_EQ(file.GetFileViaPath(ten.c_str(), &length, buffer), 10);
  EXPECT_EQ(std::string(buffer, buffer + 10), "0123456789");
  EXPECT_EQ(buffer[10], '#');  // no terminator added

  length = 99;
  EXPECT_EQ(file.GetFileViaPath((dir.path() / "missing").c_str(), &length, buffer), -2);
  EXPECT_EQ(length, 99);  // failures leave the length alone
}

}  // namespace
