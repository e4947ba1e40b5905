// Room for large texts on huge pages: only large buffers are asked onto them, the span asked for
// lies on whole huge pages inside the buffer, and the text written there is the text read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "HugePageAdvice.h"
#include "HugePageRoom.h"

namespace {

using kz4::core::AddressSpan;
using kz4::core::kHugePageBytes;
using kz4::core::kHugePageRoomFrom;
using kz4::core::ReserveLargeText;

std::uintptr_t AddressOf(const std::string& text) {
  return reinterpret_cast<std::uintptr_t>(text.data());
}

// Each byte's value from its offset, so that a byte out of place shows.
char PatternAt(size_t offset) { return static_cast<char>('!' + (offset * 7 + offset / 4096) % 90); }

TEST(HugePageRoomTest, SmallRoomIsLeftToOrdinaryPages) {
  for (const size_t bytes : {size_t{0}, size_t{1}, size_t{4096}, size_t{1} << 20,
                             size_t{3} << 20, kHugePageRoomFrom - 1}) {
    SCOPED_TRACE(bytes);
    std::string text = "<?xml version=\"1.0\"?>";
    const AddressSpan span = ReserveLargeText(text, bytes);
    EXPECT_TRUE(span.Empty());
    EXPECT_GE(text.capacity(), bytes);
    EXPECT_EQ(text, "<?xml version=\"1.0\"?>");
    EXPECT_FALSE(kz4test::MarkedForHugePages(AddressOf(text)));
  }
}

TEST(HugePageRoomTest, LargeRoomIsAskedOntoWholeHugePagesInsideIt) {
  for (const size_t bytes : {kHugePageRoomFrom, kHugePageRoomFrom + 12345, size_t{10485796},
                             size_t{33} << 20}) {
    SCOPED_TRACE(bytes);
    std::string text;
    const AddressSpan span = ReserveLargeText(text, bytes);
    ASSERT_GE(text.capacity(), bytes);
    if (!kz4test::SystemOffersHugePages()) {
      continue;
    }
    ASSERT_FALSE(span.Empty());
    EXPECT_EQ(span.begin % kHugePageBytes, 0u);
    EXPECT_EQ(span.end % kHugePageBytes, 0u);
    EXPECT_GE(span.begin, AddressOf(text));
    EXPECT_LE(span.end, AddressOf(text) + text.capacity());
    // Only the buffer's head and tail, each less than a huge page, stay outside.
    EXPECT_LT(span.begin - AddressOf(text), kHugePageBytes);
    EXPECT_LT(AddressOf(text) + text.capacity() - span.end, kHugePageBytes);
    EXPECT_TRUE(kz4test::MarkedForHugePages(span.begin));
    EXPECT_TRUE(kz4test::MarkedForHugePages(span.end - 1));
  }
}

TEST(HugePageRoomTest, TextWrittenAcrossTheAskedSpanReadsBackUnchanged) {
  // What the text held before the room was reserved moves with it; what is appended afterwards,
  // in blocks of the sizes a re-serialising pass writes, covers the head, the huge pages and the
  // tail of the room.
  const std::string before = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  std::string text = before;
  const size_t bytes = size_t{10} << 20;
  const AddressSpan span = ReserveLargeText(text, bytes);
  ASSERT_GE(text.capacity(), bytes);
  const std::uintptr_t room = AddressOf(text);
  const std::vector<size_t> blocks = {1, 4095, 16384, 7, 65536, 3};
  std::string block;
  for (size_t i = 0; text.size() < bytes; ++i) {
    block.clear();
    const size_t length = std::min(blocks[i % blocks.size()], bytes - text.size());
    for (size_t k = 0; k < length; ++k) {
      block += PatternAt(text.size() + k);
    }
    text += block;
  }
  ASSERT_EQ(AddressOf(text), room) << "the text moved out of its room";
  ASSERT_EQ(text.size(), bytes);
  EXPECT_EQ(text.compare(0, before.size(), before), 0);
  size_t wrong = 0;
  for (size_t offset = before.size(); offset < bytes; ++offset) {
    wrong += text[offset] != PatternAt(offset) ? 1 : 0;
  }
  EXPECT_EQ(wrong, 0u);
  if (!span.Empty()) {
    EXPECT_TRUE(kz4test::MarkedForHugePages(span.begin));
  }
}

TEST(HugePageRoomTest, NoBufferAndTooSmallABufferAskForNothing) {
  EXPECT_TRUE(kz4::core::AdviseHugePages(nullptr, size_t{64} << 20).Empty());
  const std::vector<char> small(kHugePageRoomFrom - 1);
  EXPECT_TRUE(kz4::core::AdviseHugePages(small.data(), small.size()).Empty());
}

}  // namespace
