// The exported boundary: memory running out inside a member becomes the member's failure, the
// internal-error code and a text naming the member, never an exception in the caller; the object
// works on afterwards.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EngineTestText.h"
#include "FailingAllocation.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"

namespace {

constexpr size_t kFailFrom = size_t{1} << 20;

// A well-formed document twice the size from which allocations fail.
std::string LargeDocument() { return "<a>" + std::string(2 * kFailFrom, 'x') + "</a>"; }

struct BoundaryCase {
  const char* member;
  // Runs the member on x and answers its result as text.
  std::function<std::string(KZ4XAdES& x, const std::string& large)> call;
  const char* failure;
};

std::string Text(bool value) { return value ? "true" : "false"; }

TEST(KZ4XAdESBoundary, MemoryRunningOutBecomesTheMembersFailure) {
  const std::vector<BoundaryCase> cases = {
      {"SetSignatureFile",
       [](KZ4XAdES& x, const std::string& large) {
         return Text(x.SetSignatureFile(1, large.c_str()));
       },
       "false"},
      {"SetXMLToSign",
       [](KZ4XAdES& x, const std::string& large) {
         return Text(x.SetXMLToSign(1, "a.xml", large.c_str()));
       },
       "false"},
      {"SetFileContent",
       [](KZ4XAdES& x, const std::string& large) {
         return Text(x.SetFileContent(1, "a.bin",
                                      reinterpret_cast<const unsigned char*>(large.data()),
                                      static_cast<uint32_t>(large.size())));
       },
       "false"},
      {"GetXadesType",
       [](KZ4XAdES& x, const std::string& large) {
         return std::to_string(x.GetXadesType(1, large.c_str(), 0));
       },
       "-1"},
  };
  const std::string large = LargeDocument();
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.member);
    KZ4XAdES x;
    const std::string result =
        kz4::test::WhileLargeAllocationsFail(kFailFrom, [&] { return c.call(x, large); });
    EXPECT_EQ(result, c.failure);
    EXPECT_EQ(x.GetLastError(), KZ4ER_INTERNAL_ERROR);
    EXPECT_EQ(engtest::ErrorText(x),
              std::string("KZ4XAdES::") + c.member + kz4::test::kOutOfMemoryText);
    // The object works on.
    EXPECT_TRUE(x.SetSignatureFile(1, "<a/>"));
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
  }
}

// Handing out a stored document larger than memory allows fails as the member, and the document
// stays stored.
TEST(KZ4XAdESBoundary, HandingOutFailsAndTheDocumentStays) {
  KZ4XAdES x;
  ASSERT_TRUE(x.SetSignatureFile(1, LargeDocument().c_str()));
  uint32_t size = 0;
  const bool handedOut =
      kz4::test::WhileLargeAllocationsFail(kFailFrom, [&] { return x.GetSigned(nullptr, &size, 2); });
  EXPECT_FALSE(handedOut);
  EXPECT_EQ(x.GetLastError(), KZ4ER_INTERNAL_ERROR);
  EXPECT_EQ(engtest::ErrorText(x), "KZ4XAdES::GetSigned - Unable to allocate memory");
  EXPECT_TRUE(x.GetSigned(nullptr, &size, 1));
  EXPECT_GT(size, 2 * kFailFrom);
}

}  // namespace
