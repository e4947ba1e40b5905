// The address reader: which texts name which address under each caller's rule, and what reading
// a local file or a loopback download gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "AddressReader.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace {

using kz4::address::Failure;
using kz4::address::FileBound;
using kz4::address::Recognise;
using kz4::address::Rule;
using kz4::address::Scheme;
using kz4::address::WebLetters;

// The first of the two fixed flags admits file addresses, as WebOnly shows by clearing it; https
// stays the caller's choice. The bound is a starting value that ReadsLocalFilesOrSaysWhy replaces
// for each row.
Rule AnyCase(size_t minimumLength, bool https) {
  return Rule{WebLetters::kAnyCase, minimumLength, true, true, https, FileBound::kDocumentCap};
}

Rule LowerCase(size_t minimumLength, bool https) {
  return Rule{WebLetters::kLowerCase, minimumLength, true, true, https, FileBound::kDocumentCap};
}

Rule WebOnly() { return Rule{WebLetters::kAnyCase, 0, false, true, true, FileBound::kDocumentCap}; }

TEST(AddressReaderTest, RecogniseTable) {
  struct Case {
    const char* text;
    Rule rule;
    std::optional<Scheme> scheme;
    const char* target;
  };
  const Case cases[] = {
      // "file:///" in any case, always through FileUrl: the path keeps its leading '/'.
      {"file:///home/a.xml", LowerCase(9, false), Scheme::kFile, "/home/a.xml"},
      {"FILE:///home/a.xml", LowerCase(9, false), Scheme::kFile, "/home/a.xml"},
      {"file:///", AnyCase(0, true), std::nullopt, ""},
      {"file:///x", AnyCase(0, true), Scheme::kFile, "/x"},
      {"file:///x", WebOnly(), std::nullopt, ""},
      {"file://x", AnyCase(0, true), std::nullopt, ""},
      // Web schemes: the letter case the rule gives, the scheme handed on in lower case.
      {"http://h/p", AnyCase(0, false), Scheme::kHttp, "http://h/p"},
      {"HTTP://h/p", AnyCase(0, false), Scheme::kHttp, "http://h/p"},
      {"HTTP://h/p", LowerCase(0, false), std::nullopt, ""},
      {"Https://h/p", AnyCase(0, true), Scheme::kHttps, "https://h/p"},
      {"https://h/p", AnyCase(0, false), std::nullopt, ""},
      {"https://h/p", LowerCase(0, true), Scheme::kHttps, "https://h/p"},
      // Something must follow the prefix, and the rule may ask for more.
      {"http://", AnyCase(0, true), std::nullopt, ""},
      {"http://h", AnyCase(8, true), Scheme::kHttp, "http://h"},
      {"http://h", AnyCase(9, true), std::nullopt, ""},
      {"https://", AnyCase(0, true), std::nullopt, ""},
      {"https://h", AnyCase(9, true), Scheme::kHttps, "https://h"},
      // Other texts name no address.
      {"/home/a.xml", AnyCase(0, true), std::nullopt, ""},
      {"ftp://h/p", AnyCase(0, true), std::nullopt, ""},
      {"", AnyCase(0, true), std::nullopt, ""},
      {" http://h/p", AnyCase(0, true), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto address = Recognise(c.text, c.rule);
    // A mismatch ends the test here, so past this line an address implies that the row has a
    // scheme to dereference.
    ASSERT_EQ(address.has_value(), c.scheme.has_value());
    if (address) {
      EXPECT_EQ(address->scheme, *c.scheme);
      EXPECT_EQ(address->target, c.target);
    }
  }
}

std::string Write(const std::filesystem::path& path, const std::string& content) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return "file://" + path.string();
}

TEST(AddressReaderTest, ReadsLocalFilesOrSaysWhy) {
  kz4test::TempDir dir;
  // The explicit length keeps the zero byte: 6 characters, the 2 escaped bytes and 14 more make
  // 22. Built from the literal alone, the string would end after the first 6.
  const std::string content("bytes \x00\x01 of a document", 22);
  struct Case {
    std::string address;
    FileBound bound;
    std::variant<std::vector<unsigned char>, Failure> expected;
  };
  const std::vector<unsigned char> bytes(content.begin(), content.end());
  const std::string written = Write(dir.path() / "a.bin", content);
  // A readable file gives the same bytes under both bounds, but an empty one counts as a failure,
  // not as an empty result. A folder and an endless device are reported like a missing file.
  const Case cases[] = {
      {written, FileBound::kDocumentCap, bytes},
      {written, FileBound::kWholeFile, bytes},
      {Write(dir.path() / "empty.bin", ""), FileBound::kDocumentCap, Failure::kFileEmpty},
      {"file://" + (dir.path() / "missing.bin").string(), FileBound::kDocumentCap,
       Failure::kFileNotOpened},
      {"file://" + dir.path().string(), FileBound::kWholeFile, Failure::kFileNotOpened},
      {"file:///dev/zero", FileBound::kDocumentCap, Failure::kFileNotOpened},
      {"/no/scheme", FileBound::kDocumentCap, Failure::kNoAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Rule rule = AnyCase(0, true);
    rule.fileBound = c.bound;
    // Variants are equal only when they hold the same alternative with equal values, so one
    // comparison covers both bytes and failures.
    EXPECT_EQ(kz4::address::Read(c.address, rule), c.expected);
  }
}

TEST(AddressReaderTest, ReadsOverHttpOrSaysWhy) {
  KZ4_REQUIRE_HTTP(ports);
  // Write cannot create folders, so this one has to exist first.
  std::filesystem::create_directories(kz4test::HttpServedDir());
  const std::string content = "served by the loopback server";
  Write(kz4test::HttpServedDir() / "address-reader.txt", content);
  const std::string base = "HTTP://127.0.0.1:" + std::to_string(ports.http);
  struct Case {
    std::string address;
    std::variant<std::vector<unsigned char>, Failure> expected;
  };
  // Each failure row stops at a different stage: the space in the host fails the open, port 1 on
  // loopback is expected to have no listener and fails the request, and ftp is no recognised
  // scheme.
  const Case cases[] = {
      {base + "/files/address-reader.txt",
       std::vector<unsigned char>(content.begin(), content.end())},
      {"http://bad host/x", Failure::kWebOpen},
      {"http://127.0.0.1:1/x", Failure::kWebRequest},
      {"ftp://127.0.0.1/x", Failure::kNoAddress},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(kz4::address::Read(c.address, WebOnly()), c.expected);
  }
}

}  // namespace
