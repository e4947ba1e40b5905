// The kind table: sizes, ranges and the positions of a language block that reach a table.
#include <gtest/gtest.h>

#include <set>

#include "ScreenTextKinds.h"
#include "ScreenTexts.h"

using namespace kz4::texts;

namespace {

// String positions of a block that belong to no kind, as the file layout lists them; the
// advanced signing page and the verification page have one entry and the extension page two
// more than the layout gives them, in the free triples after their ranges.
const std::vector<std::pair<int, int>> kFillerRanges = {
    {0, 11},      {42, 47},     {207, 212},   {405, 407},   {426, 431},   {717, 719},
    {894, 899},   {945, 947},   {1038, 1040}, {1083, 1085}, {1113, 1118},
    {1128, 1133}, {1203, 1208}, {1242, 1247}, {1314, 1319}, {1395, 1400}, {1470, 1475},
    {1551, 1556}, {1593, 1598}, {1614, 1619}, {1629, 1634}, {1752, 1757}, {1815, 1817}};

}  // namespace

TEST(ScreenTextKinds, TwentyThreeKindsInOrderWith564Entries) {
  ASSERT_EQ(ScreenTextKinds().size(), 23u);
  int total = 0;
  for (size_t k = 0; k < ScreenTextKinds().size(); ++k) {
    const ScreenTextKindInfo& info = ScreenTextKinds()[k];
    EXPECT_EQ(static_cast<size_t>(info.kind), k);
    EXPECT_EQ(KindByName(info.name), info.kind);
    total += info.entries;
  }
  EXPECT_EQ(total, 564);
  EXPECT_FALSE(KindByName("mainwindow"));
}

TEST(ScreenTextKinds, ExactlyTheListedFillersReachNoTable) {
  std::set<int> fillers;
  for (const auto& [first, last] : kFillerRanges) {
    for (int p = first; p <= last; ++p) {
      fillers.insert(p);
    }
  }
  EXPECT_EQ(kStringsPerBlock - static_cast<int>(fillers.size()), 1692);
  for (int p = 0; p < kStringsPerBlock; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(KindAtPosition(p).has_value(), fillers.count(p) == 0);
  }
}

TEST(ScreenTextKinds, PositionsOfTheBlock) {
  struct Row {
    int position;
    bool reachesTable;
    ScreenTextKind kind;
    int entry;
    int field;  // 0 text, 1 value, 2 second text
  };
  const Row rows[] = {
      {12, true, ScreenTextKind::MainWindow, 0, 0},
      {11, false, {}, 0, 0},
      {41, true, ScreenTextKind::MainWindow, 9, 2},
      {48, true, ScreenTextKind::PropertyEasy, 0, 0},
      {944, true, ScreenTextKind::PropageConfSign, 14, 2},
      {947, false, {}, 0, 0},
      {948, true, ScreenTextKind::PropageConfVerify, 0, 0},
      {1127, true, ScreenTextKind::PropertyAbout, 2, 2},
      {1128, false, {}, 0, 0},
      {1758, true, ScreenTextKind::CommonMessages, 0, 0},
      {1814, true, ScreenTextKind::CommonMessages, 18, 2},
      {1815, false, {}, 0, 0},
      {1816, false, {}, 0, 0},
      {1817, false, {}, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    const auto place = KindAtPosition(row.position);
    ASSERT_EQ(place.has_value(), row.reachesTable);
    if (place) {
      EXPECT_EQ(place->kind, row.kind);
      EXPECT_EQ(place->offset / kFieldsPerEntry, row.entry);
      EXPECT_EQ(place->offset % kFieldsPerEntry, row.field);
    }
  }
}

TEST(ScreenTextKinds, ReadEntriesLieInsideTheirKind) {
  for (const ScreenTextKindInfo& info : ScreenTextKinds()) {
    SCOPED_TRACE(std::string(info.name));
    for (const int entry : info.readEntries) {
      EXPECT_GE(entry, 0);
      EXPECT_LT(entry, info.entries);
    }
  }
  // The screens of the frame read these.
  EXPECT_EQ(KindInfo(ScreenTextKind::MainWindow).readEntries.size(), 10u);
  EXPECT_FALSE(KindInfo(ScreenTextKind::CommonMessages).readEntries.empty());
}

TEST(ScreenTexts, NewTableIsEmptyAndEveryPositionFillsItsOwnField) {
  for (const ScreenTextKindInfo& info : ScreenTextKinds()) {
    SCOPED_TRACE(std::string(info.name));
    ScreenTexts table(info.kind);
    ASSERT_EQ(table.EntryCount(), info.entries);
    for (int n = 0; n < info.entries; ++n) {
      EXPECT_TRUE(table[n].text.empty());
      EXPECT_EQ(table[n].value, 0);
      EXPECT_TRUE(table[n].secondText.empty());
    }
    for (int p = 0; p < info.PositionCount(); ++p) {
      const std::u16string digits(static_cast<size_t>(p % 7 + 1), u'1');
      table.SetField(p, digits);
    }
    for (int n = 0; n < info.entries; ++n) {
      EXPECT_EQ(table[n].text, std::u16string(static_cast<size_t>((3 * n) % 7 + 1), u'1'));
      EXPECT_EQ(table[n].value, std::stoi(std::string(static_cast<size_t>((3 * n + 1) % 7 + 1), '1')));
      EXPECT_EQ(table[n].secondText, std::u16string(static_cast<size_t>((3 * n + 2) % 7 + 1), u'1'));
    }
    // Outside the range nothing changes.
    table.SetField(info.PositionCount(), u"x");
    table.SetField(-1, u"x");
    EXPECT_EQ(table[info.entries - 1].secondText,
              std::u16string(static_cast<size_t>((3 * info.entries - 1) % 7 + 1), u'1'));
  }
}
