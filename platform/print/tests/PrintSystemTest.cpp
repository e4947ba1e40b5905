// The print layer over its file back end: the printers and the default come from the printers
// file, the program's own default changes nothing on disk, and each job is a PDF of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPrinter>

#include "DocumentKinds.h"
#include "FilePrinters.h"
#include "PrintSystem.h"
#include "PrintTestPrinters.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;
using kz4test::PrintTestPrinters;

// Puts the program's default back to the print system's after each test.
class PrintSystemTest : public ::testing::Test {
 protected:
  // The choice is static in the print layer and would otherwise reach the next test in this
  // process. An empty name resets it without looking up any printer.
  void TearDown() override { kz4::print::SetDefaultPrinter(QString()); }
};

// Prints one line as a complete job. end() is called explicitly because its result tells whether
// the job was finished, which the painter's destructor would drop.
bool PrintLine(QPrinter& printer, const QString& line) {
  QPainter painter;
  if (!painter.begin(&printer)) {
    return false;
  }
  painter.drawText(QPointF(100, 200), line);
  return painter.end();
}

TEST_F(PrintSystemTest, PrintersAndDefaultComeFromTheFile) {
  const PrintTestPrinters printers({"Biuro", "Archiwum"}, "Archiwum");
  // The order is the file's own, not alphabetical: Biuro stays before Archiwum.
  EXPECT_EQ(kz4::print::PrinterNames(), QStringList({"Biuro", "Archiwum"}));
  EXPECT_EQ(kz4::print::DefaultPrinter(), "Archiwum");
  EXPECT_EQ(kz4::print::SystemDefaultPrinter(), "Archiwum");
}

TEST_F(PrintSystemTest, TheProgramsDefaultChangesNeitherTheFileNorTheSystemDefault) {
  const PrintTestPrinters printers({"Biuro", "Archiwum"}, "Archiwum");
  // Kept to compare byte for byte after the change, since the choice must live in memory only.
  const std::string before = kz4test::ReadFileBytes(printers.file());
  ASSERT_TRUE(kz4::print::SetDefaultPrinter("Biuro"));
  EXPECT_EQ(kz4::print::DefaultPrinter(), "Biuro");
  EXPECT_EQ(kz4::print::SystemDefaultPrinter(), "Archiwum");
  EXPECT_EQ(kz4test::ReadFileBytes(printers.file()), before);
  // Back to the system's default: the program follows the print system again.
  ASSERT_TRUE(kz4::print::SetDefaultPrinter("Archiwum"));
  EXPECT_EQ(kz4::print::DefaultPrinter(), "Archiwum");
}

TEST_F(PrintSystemTest, AnUnknownPrinterIsNotMadeTheDefault) {
  const PrintTestPrinters printers({"Biuro", "Archiwum"}, "Archiwum");
  // The refusal comes before anything is stored, so the default below still resolves to Archiwum.
  EXPECT_FALSE(kz4::print::SetDefaultPrinter("Nieznana"));
  EXPECT_EQ(kz4::print::DefaultPrinter(), "Archiwum");
}

TEST_F(PrintSystemTest, AChosenPrinterThatWentAwayLeavesTheSystemDefault) {
  {
    const PrintTestPrinters printers({"Biuro", "Archiwum"}, "Biuro");
    // Biuro has to be the system default here: were it Archiwum, the choice would be stored as an
    // empty name and the check for a missing printer would not be reached.
    ASSERT_TRUE(kz4::print::SetDefaultPrinter("Archiwum"));
  }
  // The stored name is still Archiwum, but this file lists only Drukarka, so DefaultPrinter falls
  // back to the file's default.
  const PrintTestPrinters other({"Drukarka"}, "Drukarka");
  EXPECT_EQ(kz4::print::DefaultPrinter(), "Drukarka");
}

TEST_F(PrintSystemTest, NoDefaultWhenTheFileNamesNoneOrAnUnknownOne) {
  {
    const PrintTestPrinters printers({"Biuro"}, "");
    EXPECT_EQ(kz4::print::DefaultPrinter(), "");
  }
  const PrintTestPrinters printers({"Biuro"}, "Inna");
  // SystemDefaultPrinter passes the loaded default on unchecked, so the empty result relies on
  // LoadFilePrinters dropping a default that is not among the printers.
  EXPECT_EQ(kz4::print::DefaultPrinter(), "");
}

TEST_F(PrintSystemTest, NamesThatWouldLeaveTheSpoolFolderAreNotTaken) {
  // A printer's name becomes a folder name under the spool folder, so names with a separator and
  // the special names "." and ".." must be dropped on loading. Of the five only Biuro is left.
  const PrintTestPrinters printers({"../poza", "a/b", "..", ".", "Biuro"}, "");
  EXPECT_EQ(kz4::print::PrinterNames(), QStringList({"Biuro"}));
  EXPECT_EQ(kz4::print::OpenPrinter("../poza", "x"), nullptr);
}

TEST_F(PrintSystemTest, EachJobIsAPdfOfItsOwnOnItsPrinter) {
  const PrintTestPrinters printers({"Biuro", "Archiwum"}, "Biuro");
  for (const QString& line : {QStringLiteral("pierwsze zadanie"), QStringLiteral("drugie zadanie")}) {
    // Both passes use the same printer and title, so neither can be what keeps the two jobs apart.
    // The printer is destroyed at the end of each pass, before the next job is opened.
    const std::unique_ptr<QPrinter> printer = kz4::print::OpenPrinter("Archiwum", "test");
    ASSERT_NE(printer, nullptr);
    ASSERT_TRUE(PrintLine(*printer, line));
  }
  const std::vector<fs::path> jobs = printers.Jobs("Archiwum");
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].filename(), "job-1.pdf");
  // PdfText gives an empty string when the text cannot be extracted; find then returns npos, so an
  // unreadable PDF fails here too.
  EXPECT_NE(kz4test::PdfText(jobs[0]).find("pierwsze zadanie"), std::string::npos);
  EXPECT_NE(kz4test::PdfText(jobs[1]).find("drugie zadanie"), std::string::npos);
  EXPECT_TRUE(printers.Jobs("Biuro").empty());
}

TEST_F(PrintSystemTest, NoPrinterForAnUnknownName) {
  const PrintTestPrinters printers({"Biuro"}, "Biuro");
  EXPECT_EQ(kz4::print::OpenPrinter("Nieznana", "x"), nullptr);
  // An empty name is refused as well: OpenPrinter does not put the default printer in its place.
  EXPECT_EQ(kz4::print::OpenPrinter("", "x"), nullptr);
}

TEST_F(PrintSystemTest, AnUnreadablePrintersFileGivesNoPrinters) {
  const kz4test::TempDir folder;
  // The file named here is not created. The loader must still return a value with an empty list,
  // since without one the names would come from the desktop's print system and the test would
  // depend on the machine.
  const kz4test::ScopedEnv setting("KZ4_PRINTERS_FILE", (folder.path() / "missing.conf").string());
  EXPECT_TRUE(kz4::print::PrinterNames().isEmpty());
  EXPECT_EQ(kz4::print::DefaultPrinter(), "");
}

// Besides mixed case, the table covers near misses: ".TXTX" only begins like a text extension, and
// an empty extension or a lone dot must give Other.
TEST(DocumentKindsTest, KindsByExtensionInAnyCase) {
  using kz4::print::DocumentKind;
  const struct {
    const char* extension;
    DocumentKind kind;
  } cases[] = {
      {".TXT", DocumentKind::Text},          {".txt", DocumentKind::Text},
      {".DocX", DocumentKind::WordProcessor}, {".DOC", DocumentKind::WordProcessor},
      {".docm", DocumentKind::WordProcessor}, {".Rtf", DocumentKind::WordProcessor},
      {".PDF", DocumentKind::Other},          {".TXTX", DocumentKind::Other},
      {"", DocumentKind::Other},              {".", DocumentKind::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(kz4::print::KindOfExtension(c.extension), c.kind);
  }
}

TEST(DocumentKindsTest, ANamedConverterThatIsNotThereMeansNoConverter) {
  // A path that is set but wrong must not lead to a search elsewhere, so the result is the same on
  // a machine that has a converter installed.
  const kz4test::ScopedEnv setting("KZ4_DOCUMENT_CONVERTER", "/nonexistent/soffice");
  EXPECT_FALSE(kz4::print::FindConverterTools().has_value());
}

TEST(DocumentKindsTest, ANamedConverterIsTakenWithPdftoppmFromThePath) {
  // Any program stands for the converter here; only its presence is looked at.
  const kz4test::ScopedEnv setting("KZ4_DOCUMENT_CONVERTER", "/bin/true");
  const auto tools = kz4::print::FindConverterTools();
  ASSERT_TRUE(tools.has_value());
  EXPECT_EQ(tools->converter, "/bin/true");
  // Only the file name is compared, as the folder pdftoppm is found in differs between machines.
  EXPECT_EQ(tools->rasteriser.filename(), "pdftoppm");
}

}  // namespace

int main(int argc, char** argv) {
  // Must be set before QApplication is constructed, which is when Qt picks its platform plugin;
  // offscreen lets the tests run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
