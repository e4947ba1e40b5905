// The kind table: sizes, ranges and the positions of a language block that reach a table.
#include <gtest/gtest.h>

#include <set>

#include "ScreenTextKinds.h"
#include "ScreenTexts.h"

using namespace kz4::texts;

namespace {

// String positions of a block that belong to no kind, as the file layout lists them; some kinds
// have more entries than the layout gives them, in the free triples after their ranges: the main
// window, the simple signing page, the signing facade, the verification page and the analysis
// messages two, the advanced signing page one (two more for the extension page fill the triples
// between it and the analysis messages); the history page, the about page, the server entry
// dialog, the time-stamp server dialog, the validation-data editor and its three item dialogs,
// the certificate chooser, the print file chooser, the CRL question and the report window two
// each; the signing settings page one (the simple signing page's word that a file was not signed);
// the verification settings page and the time-stamp settings page one each (the verification
// page's status of a run over several signatures, its line on validation data that do not settle
// a status at the verification time).
const std::vector<std::pair<int, int>> kFillerRanges = {{0, 11}, {1815, 1817}};

}  // namespace

TEST(ScreenTextKinds, TwentyThreeKindsInOrderWith601Entries) {
  ASSERT_EQ(ScreenTextKinds().size(), 23u);
  int total = 0;
  for (size_t k = 0; k < ScreenTextKinds().size(); ++k) {
    const ScreenTextKindInfo& info = ScreenTextKinds()[k];
    EXPECT_EQ(static_cast<size_t>(info.kind), k);
    EXPECT_EQ(KindByName(info.name), info.kind);
    total += info.entries;
  }
  EXPECT_EQ(total, 601);
  EXPECT_FALSE(KindByName("mainwindow"));
}

TEST(ScreenTextKinds, ExactlyTheListedFillersReachNoTable) {
  std::set<int> fillers;
  for (const auto& [first, last] : kFillerRanges) {
    for (int p = first; p <= last; ++p) {
      fillers.insert(p);
    }
  }
  EXPECT_EQ(kStringsPerBlock - static_cast<int>(fillers.size()), 1803);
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
      {47, true, ScreenTextKind::MainWindow, 11, 2},
      {212, true, ScreenTextKind::PropertyEasy, 54, 2},
      {405, true, ScreenTextKind::PropertyAdvSign, 64, 0},
      {431, true, ScreenTextKind::SignMessages, 7, 2},
      {717, true, ScreenTextKind::PropertyEasyVerify, 95, 0},
      {899, true, ScreenTextKind::AnalizeSignMessages, 11, 2},
      {48, true, ScreenTextKind::PropertyEasy, 0, 0},
      {944, true, ScreenTextKind::PropageConfSign, 14, 2},
      {945, true, ScreenTextKind::PropageConfSign, 15, 0},
      {947, true, ScreenTextKind::PropageConfSign, 15, 2},
      {948, true, ScreenTextKind::PropageConfVerify, 0, 0},
      {1038, true, ScreenTextKind::PropageConfVerify, 30, 0},
      {1040, true, ScreenTextKind::PropageConfVerify, 30, 2},
      {1041, true, ScreenTextKind::PropageConfTSA, 0, 0},
      {1083, true, ScreenTextKind::PropageConfTSA, 14, 0},
      {1085, true, ScreenTextKind::PropageConfTSA, 14, 2},
      {1086, true, ScreenTextKind::PropageConfHistry, 0, 0},
      {1127, true, ScreenTextKind::PropertyAbout, 2, 2},
      {1128, true, ScreenTextKind::PropertyAbout, 3, 0},
      {1242, true, ScreenTextKind::DialogAddTSA, 11, 0},
      {1247, true, ScreenTextKind::DialogAddTSA, 12, 2},
      {1248, true, ScreenTextKind::DialogEditXL, 0, 0},
      {1757, true, ScreenTextKind::DialogDesc, 40, 2},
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
  EXPECT_EQ(KindInfo(ScreenTextKind::MainWindow).readEntries.size(), 12u);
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
