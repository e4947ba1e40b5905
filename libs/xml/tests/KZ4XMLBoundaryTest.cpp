// The exported boundary of the document object: memory running out inside a member becomes the
// member's failure value, the internal-error code and a text naming the member, never an
// exception in the caller; the object works on afterwards.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "FailingAllocation.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XML.h"
#include "KZ4XMLTestAccess.h"

namespace {

constexpr size_t kFailFrom = size_t{1} << 20;

// A well-formed document twice the size from which allocations fail.
std::string LargeDocument() { return "<a>" + std::string(2 * kFailFrom, 'x') + "</a>"; }

std::string Description(KZ4XML& xml) {
  uint32_t size = 0;
  if (xml.GetLastErrorDescription(&size, nullptr) != 1 || size == 0) {
    return {};
  }
  std::string text(size, '\0');
  xml.GetLastErrorDescription(&size, text.data());
  text.resize(size - 1);
  return text;
}

struct BoundaryCase {
  const char* member;
  std::function<int(KZ4XML& xml, const std::string& large)> call;
  int failure;
};

TEST(KZ4XMLBoundary, MemoryRunningOutBecomesTheMembersFailure) {
  const std::string large = LargeDocument();
  const std::u16string wideLarge(large.begin(), large.end());
  const std::vector<BoundaryCase> cases = {
      {"SetXMLDocument",
       [](KZ4XML& xml, const std::string& large) {
         return xml.SetXMLDocument(1, large.c_str(), false, false) ? 1 : 0;
       },
       0},
      {"SetXMLDocument",
       [&wideLarge](KZ4XML& xml, const std::string&) {
         return xml.SetXMLDocument(1, wideLarge.c_str(), false, false) ? 1 : 0;
       },
       0},
      {"mySHA1",
       [](KZ4XML& xml, const std::string& large) { return xml.mySHA1(large.c_str(), false); }, -1},
  };
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.member);
    KZ4XML xml;
    const int result =
        kz4::test::WhileLargeAllocationsFail(kFailFrom, [&] { return c.call(xml, large); });
    EXPECT_EQ(result, c.failure);
    EXPECT_EQ(xml.GetLastError(), KZ4ER_INTERNAL_ERROR);
    EXPECT_EQ(Description(xml),
              std::string("KZ4XML::") + c.member + kz4::test::kOutOfMemoryText);
    // The object works on.
    ASSERT_TRUE(xml.SetXMLDocument(1, "<w/>", false, false));
    EXPECT_STREQ(KZ4XMLTestAccess::NarrowDocument(xml), "<w/>");
  }
}

}  // namespace
