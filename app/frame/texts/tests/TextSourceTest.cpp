// The text source reader refuses what would give a wrong or shifted text.dat, and the generator
// program fails without leaving an output behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "RunProcess.h"
#include "TempDir.h"
#include "TextSource.h"

using namespace kz4::texts;

namespace {

// A complete source with every text empty, one row per kind and entry.
std::string EmptySource() {
  // A comment line ending in CR LF and an empty line open the source, so the cases that read it
  // through also show that such lines are passed over.
  std::string source = "# comment\r\n\n";
  for (const ScreenTextKindInfo& info : ScreenTextKinds()) {
    for (int n = 0; n < info.entries; ++n) {
      // Kind, entry and note take two tabs between them and 16 more follow, which makes 18 tabs
      // and so 19 columns: three, then a value and a text for each of eight languages.
      source += std::string(info.name) + "\t" + std::to_string(n) + "\tnote" + std::string(16, '\t') + "\n";
    }
  }
  // Tool rows have the same 19 columns, but their value columns have to stay empty; the last fault
  // case below puts a 5 there and is refused.
  for (const ToolTextKindInfo& info : ToolTextKinds()) {
    for (int n = 0; n < info.entries; ++n) {
      source += std::string(info.name) + "\t" + std::to_string(n) + "\tnote" + std::string(16, '\t') + "\n";
    }
  }
  return source;
}

// Changes the first match. A missing `from` fails the test and gives the text back unchanged, so a
// case whose pattern no longer fits the source cannot pass unnoticed.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The three tabs after the note enclose the value and the text of language 0. A replacement needs
// three tabs there as well to keep 19 columns.
constexpr char kFirstRow[] = "MainWindow\t0\tnote\t\t\t";

}  // namespace

TEST(TextSource, ReadsACompleteSource) {
  // The doubled backslashes put the characters \r\n into the source as written, not a line break;
  // the reader is expected to hand them on unconverted.
  const std::string source = Replace(EmptySource(), kFirstRow, "MainWindow\t0\tnote\t-3\tPodpis \\r\\n\t");
  TextSource read;
  std::string error;
  ASSERT_TRUE(TextSource::Read(source, read, error)) << error;
  EXPECT_EQ(read.Row(ScreenTextKind::MainWindow, 0).languages[0].value, -3);
  EXPECT_EQ(read.Row(ScreenTextKind::MainWindow, 0).languages[0].text, "Podpis \\r\\n");
  EXPECT_EQ(read.Row(ScreenTextKind::MainWindow, 0).note, "note");
  // The value column of this row is empty, and an empty value reads as 0.
  EXPECT_EQ(read.Row(ScreenTextKind::CommonMessages, 18).languages[7].value, 0);
}

// Each case makes one change to a source that is otherwise complete, so the refusal can come from
// that change alone.
TEST(TextSource, RefusesFaultySources) {
  const std::string good = EmptySource();
  // The numbers sit right at the limits: 2147483648 is one more than a signed 32-bit value holds,
  // two or four tabs after the note give 18 or 20 columns, and \xC5 opens a two-byte UTF-8
  // sequence that the following tab breaks off.
  const struct {
    const char* name;
    std::string source;
    const char* error;
  } rows[] = {
      {"missing row", Replace(good, "DialogDesc\t38\tnote" + std::string(16, '\t') + "\n", ""),
       "no row for DialogDesc 38"},
      {"second row", good + "SelectFile\t4\tnote" + std::string(16, '\t') + "\n",
       "a second row for SelectFile 4"},
      {"unknown kind", Replace(good, "SelectFile\t4", "SelectFiles\t4"), "unknown kind \"SelectFiles\""},
      {"entry beyond the kind", Replace(good, "SelectFile\t6", "SelectFile\t7"), "no entry \"7\""},
      {"entry not a number", Replace(good, "SelectFile\t4", "SelectFile\t4a"), "no entry \"4a\""},
      {"missing column", Replace(good, kFirstRow, "MainWindow\t0\tnote\t\t"), "expected 19"},
      {"extra column", Replace(good, kFirstRow, "MainWindow\t0\tnote\t\t\t\t"), "expected 19"},
      {"value with letters", Replace(good, kFirstRow, "MainWindow\t0\tnote\t12ab\t\t"), "value \"12ab\""},
      {"value beyond 32 bits", Replace(good, kFirstRow, "MainWindow\t0\tnote\t2147483648\t\t"),
       "value \"2147483648\""},
      {"invalid UTF-8", Replace(good, kFirstRow, "MainWindow\t0\tnote\t\t\xC5\t"), "not UTF-8"},
      {"control character", Replace(good, kFirstRow, "MainWindow\t0\tnote\t\ta\x01z\t"), "control character"},
      {"missing tool row", Replace(good, "CertsTool\t61\tnote" + std::string(16, '\t') + "\n", ""),
       "no row for CertsTool 61"},
      {"second tool row", good + "InstallChecker\t3\tnote" + std::string(16, '\t') + "\n",
       "a second row for InstallChecker 3"},
      {"entry beyond the tool kind", Replace(good, "CertsTool\t61", "CertsTool\t62"), "no entry \"62\""},
      {"value given to a tool's text", Replace(good, "InstallChecker\t0\tnote\t\t", "InstallChecker\t0\tnote\t5\t"),
       "value \"5\" of language 0 given to a tool's text"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TextSource read;
    std::string error;
    EXPECT_FALSE(TextSource::Read(row.source, read, error));
    // A part of the message is looked for, so the reader may put more around it, such as the line
    // number.
    EXPECT_NE(error.find(row.error), std::string::npos) << error;
  }
}

TEST(TextDatGenerator, FailsWithoutLeavingAnOutput) {
  kz4test::TempDir dir;
  // The row ends after its note, so it has 3 columns where 19 are expected.
  const std::filesystem::path source = dir.WriteFile("texts.tsv", "PropertyEasy\t0\tnote\n");
  const std::filesystem::path output = dir.path() / "text.dat";
  const kz4test::ProcessResult run =
      kz4test::RunProcess({KZ4_TEXT_DAT_GENERATOR, source.string(), output.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("line 1: expected 19"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(output));
  // The one entry left is texts.tsv itself: the failed run may leave no partial or temporary file
  // beside the output either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // The second run uses the same output path, so the failed one must not have left anything there
  // that hinders it.
  const std::filesystem::path good = dir.WriteFile("good.tsv", EmptySource());
  const kz4test::ProcessResult made =
      kz4test::RunProcess({KZ4_TEXT_DAT_GENERATOR, good.string(), output.string()});
  // In the size below an empty string costs its two-byte terminator and the 601 values add two
  // bytes for "0", so a block takes 3636 + 1202 = 4838 bytes and the eight take 38704 before the
  // tools' strings.
  EXPECT_EQ(made.exitCode, 0) << made.err;
  // Eight blocks of 1818 strings; empty texts, and every value written as "0"; then the tools'
  // section of empty strings.
  EXPECT_EQ(std::filesystem::file_size(output),
            8u * (2u * 1818u + 2u * 601u) + 8u * 2u * static_cast<unsigned>(kToolStringsPerLanguage));
}
