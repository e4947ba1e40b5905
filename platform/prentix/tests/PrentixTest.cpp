// The print library through its entry, loaded by path as the program loads it: text documents
// in UTF-8 and Windows-1250 with the footer on every page, the refusals that leave no job, a
// converter that hangs (ended by its time limit, or by a cancel), and a real converter where one
// is installed.
#include <dlfcn.h>
#include <signal.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <future>
#include <string>

#include "DocumentKinds.h"
#include "PrintCancel.h"
#include "PrintResult.h"
#include "PrintSystem.h"
#include "PrintTestPrinters.h"
#include "RunProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "WaitDeadline.h"

namespace {

namespace fs = std::filesystem;
using kz4test::PrintTestPrinters;
using kz4test::ScopedEnv;
using PrintEntry = int (*)(const char16_t*, const char16_t*);

// The entry takes UTF-16, while the tests hold paths and texts in UTF-8.
std::u16string Wide(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }

// Reads the count from pdfinfo's output: "Pages:" is six characters long, and stoi skips the
// blanks before the number. Without that line the result is 0, which fails the callers' lower
// bounds.
int PageCount(const fs::path& pdf) {
  const kz4test::ProcessResult info = kz4test::RunProcess({"pdfinfo", pdf.string()});
  const size_t at = info.out.find("Pages:");
  return at == std::string::npos ? 0 : std::stoi(info.out.substr(at + 6));
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Each test loads the library anew and starts without a pending cancel. The default printer and
// the cancel request outlive a single test object, so TearDown clears both, or one test's choice
// would reach the next.
class PrentixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_library = ::dlopen(KZ4_PRENTIX, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_library, nullptr) << ::dlerror();
    m_print = reinterpret_cast<PrintEntry>(::dlsym(m_library, "KZ4DocPrint"));
    ASSERT_NE(m_print, nullptr);
    kz4::print::ResetPrintCancel();
  }
  void TearDown() override {
    kz4::print::SetDefaultPrinter(QString());
    kz4::print::ResetPrintCancel();
    // GoogleTest calls TearDown even when an assertion in SetUp failed, so the library may not
    // have been loaded.
    if (m_library != nullptr) {
      ::dlclose(m_library);
    }
  }
  int Print(const fs::path& document, const std::u16string& footer) {
    // The temporary from Wide lives until the call returns, which keeps the path pointer valid for
    // the whole print.
    return m_print(Wide(document.string()).c_str(), footer.c_str());
  }
  // A converter that never finishes: it writes its process id where the test can see it and
  // then waits for input that never comes.
  fs::path HangingConverter(const fs::path& pidFile) const {
    // `exec` replaces the shell without changing the process id, so the number in the file is that
    // of the waiting `tail` itself.
    const fs::path script = m_folder.WriteFile(
        "hanging-converter", "#!/bin/sh\necho $$ > '" + pidFile.string() + "'\nexec tail -f /dev/null\n");
    // Without the execute permission the converter lookup would refuse the script and the print
    // would end with kNoConverter.
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }

  kz4test::TempDir m_folder;
  void* m_library = nullptr;
  PrintEntry m_print = nullptr;
};

TEST_F(PrentixTest, AUtf8TextGoesToTheDefaultPrinterWithItsFooter) {
  const PrintTestPrinters printers({"Biuro", "Archiwum"}, "Biuro");
  // The printers file names "Biuro" as default; the choice made here has to win over it, which the
  // empty "Biuro" folder at the end confirms.
  ASSERT_TRUE(kz4::print::SetDefaultPrinter("Archiwum"));
  const fs::path document = m_folder.WriteFile("umowa.txt", "Umowa sprzeda\xC5\xBC" "y nr 7\n");
  EXPECT_EQ(Print(document, u"Zweryfikowano 2026-12-14"), kPrinted);
  const auto jobs = printers.Jobs("Archiwum");
  ASSERT_EQ(jobs.size(), 1u);
  const std::string text = kz4test::PdfText(jobs[0]);
  EXPECT_NE(text.find("Umowa sprzedaży nr 7"), std::string::npos) << text;
  EXPECT_NE(text.find("Zweryfikowano 2026-12-14"), std::string::npos) << text;
  EXPECT_TRUE(printers.Jobs("Biuro").empty());
}

// The bytes B3, BF, F3 and B9 are ł, ż, ó and ą in Windows-1250. B3 straight after "p" is a UTF-8
// continuation byte with no lead byte, so the text cannot pass as UTF-8.
TEST_F(PrentixTest, AWindows1250TextIsReadAsSuch) {
  const PrintTestPrinters printers({"Biuro"}, "Biuro");
  // The literal is split after \xB3 because the following "a" is a hex digit and would be read as
  // part of the escape. The upper-case extension also checks that case does not matter.
  const fs::path document = m_folder.WriteFile("faktura.TXT", "Zap\xB3" "ata za \xBF\xF3\xB3te \xB9" "kwarium\n");
  EXPECT_EQ(Print(document, u""), kPrinted);
  const auto jobs = printers.Jobs("Biuro");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(kz4test::PdfText(jobs[0]).find("Zapłata za żółte ąkwarium"), std::string::npos);
}

TEST_F(PrentixTest, TheFooterIsOnEveryPage) {
  const PrintTestPrinters printers({"Biuro"}, "Biuro");
  std::string lines;
  // Enough lines to need at least three pages.
  for (int i = 1; i <= 200; ++i) {
    lines += "Wiersz " + std::to_string(i) + "\n";
  }
  const fs::path document = m_folder.WriteFile("dluga.Txt", lines);
  EXPECT_EQ(Print(document, u"Stopka weryfikacji"), kPrinted);
  const auto jobs = printers.Jobs("Biuro");
  ASSERT_EQ(jobs.size(), 1u);
  const int pages = PageCount(jobs[0]);
  EXPECT_GE(pages, 3);
  const std::string text = kz4test::PdfText(jobs[0]);
  // Compared with the real page count, because how many lines fit a page depends on the fonts of
  // the machine. A footer missing from one page or drawn twice on another page breaks the
  // equality.
  EXPECT_EQ(Occurrences(text, "Stopka weryfikacji"), static_cast<size_t>(pages));
  // The last line has to be there, so the text was not cut off after some page.
  EXPECT_NE(text.find("Wiersz 200"), std::string::npos);
}

TEST_F(PrentixTest, ALongFooterIsWrappedNotCut) {
  const PrintTestPrinters printers({"Biuro"}, "Biuro");
  const fs::path document = m_folder.WriteFile("umowa.txt", "Umowa\n");
  // Too long for one line of the page, yet short enough for the three lines a band holds.
  const std::u16string footer =
      u"Podpis (certyfikat niekwalifikowany): C=PL, O=Przedsiębiorstwo Wielobranżowe Testowe, "
      u"OU=Dział Umów i Rozliczeń, CN=Jan Maria Kowalski-Wiśniewski. Weryfikacja programem Korvandel: 2026-12-14";
  EXPECT_EQ(Print(document, footer), kPrinted);
  const auto jobs = printers.Jobs("Biuro");
  ASSERT_EQ(jobs.size(), 1u);
  const std::string text = kz4test::PdfWords(jobs[0]);
  EXPECT_NE(text.find("Weryfikacja programem Korvandel: 2026-12-14"), std::string::npos) << text;
  EXPECT_NE(text.find("CN=Jan Maria Kowalski-Wiśniewski."), std::string::npos) << text;
  // U+2026 is the ellipsis that band drawing appends when it shortens a text, so its absence shows
  // that the footer was not shortened.
  EXPECT_EQ(text.find("\u2026"), std::string::npos) << text;
}

TEST_F(PrentixTest, RefusalsLeaveNoJob) {
  const PrintTestPrinters printers({"Biuro"}, "Biuro");
  // A named converter rules out the search on PATH, so the kNoConverter cases give the same result
  // on a machine that has soffice.
  const ScopedEnv noConverter("KZ4_DOCUMENT_CONVERTER", "/nonexistent/soffice");
  // The limit is 1000 bytes and the file "duzy.txt" holds 1001, one byte above it; the other files
  // stay well below.
  const ScopedEnv smallLimit("KZ4_PRINT_MAX_DOCUMENT", "1000");
  const struct {
    const char* name;
    fs::path document;
    int result;
  } cases[] = {
      {"a portable document", m_folder.WriteFile("skan.pdf", "%PDF-1.4\n"), kKindNotPrinted},
      {"no extension", m_folder.WriteFile("README", "tekst\n"), kKindNotPrinted},
      {"no converter for a word-processor document", m_folder.WriteFile("Umowa.DocX", "PK"), kNoConverter},
      {"no converter for RTF", m_folder.WriteFile("list.rtf", "{\\rtf1 x}"), kNoConverter},
      {"a missing file", m_folder.path() / "brak.txt", kNoDocument},
      {"a folder", m_folder.path(), kNoDocument},
      {"a device", "/dev/zero", kNoDocument},
      {"above the size limit", m_folder.WriteFile("duzy.txt", std::string(1001, 'x')), kDocumentTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Print(c.document, u"stopka"), c.result);
  }
  // One look after the loop covers every case, since a job left by an earlier one would still be
  // in the spool folder.
  EXPECT_TRUE(printers.Jobs("Biuro").empty());
  // Calls the entry directly, because Print builds its argument from a path and cannot pass null.
  EXPECT_EQ(m_print(nullptr, u"x"), kNoDocument);
}

TEST_F(PrentixTest, NoPrinterNoJob) {
  // No printer is listed and the default is empty, so a printable document still has nowhere to
  // go.
  const PrintTestPrinters printers({}, "");
  const fs::path document = m_folder.WriteFile("umowa.txt", "Umowa\n");
  EXPECT_EQ(Print(document, u"stopka"), kNoPrinter);
}

TEST_F(PrentixTest, AConverterThatHangsIsEndedByItsTimeLimit) {
  const PrintTestPrinters printers({"Biuro"}, "Biuro");
  const fs::path pidFile = m_folder.path() / "converter.pid";
  const ScopedEnv converter("KZ4_DOCUMENT_CONVERTER", HangingConverter(pidFile).string());
  const fs::path document = m_folder.WriteFile("Umowa.docx", "PK");
  // A limit of a second, longer ones where a busy machine ends the converter before it wrote
  // its pid.
  const auto printWithin = [&](std::chrono::milliseconds limit) {
    // The setting is given in whole seconds and the cast rounds down: 1500 ms would become "1".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    const ScopedEnv timeout("KZ4_CONVERTER_TIMEOUT", std::to_string(seconds));
    return Print(document, u"stopka");
  };
  // The shell creates the file before `echo` writes to it, so existence alone does not mean that
  // the pid can be read.
  const auto started = [&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; };
  // Running out of time is reported as a failed conversion, unlike a cancel, which has its own
  // result.
  EXPECT_EQ(kz4test::RunUntilStartedInTime(std::chrono::seconds(1), printWithin, started),
            kConversionFailed);
  // Stops here when no pid was written, as stoi would throw on an empty text.
  ASSERT_TRUE(started());
  const pid_t pid = std::stoi(kz4test::ReadFileBytes(pidFile));
  EXPECT_NE(::kill(pid, 0), 0);  // gone, with its process group
  EXPECT_TRUE(printers.Jobs("Biuro").empty());
}

TEST_F(PrentixTest, ACancelEndsTheConverter) {
  const PrintTestPrinters printers({"Biuro"}, "Biuro");
  const fs::path pidFile = m_folder.path() / "converter.pid";
  const ScopedEnv converter("KZ4_DOCUMENT_CONVERTER", HangingConverter(pidFile).string());
  const fs::path document = m_folder.WriteFile("Umowa.docm", "PK");
  // Print blocks until the converter ends, so it runs on a second thread while this one sends the
  // cancel.
  auto result = std::async(std::launch::async, [&] { return Print(document, u"stopka"); });
  // Waiting for the pid makes sure that the cancel meets a converter already running and not a
  // print that has yet to start one.
  ASSERT_TRUE(kz4test::PollUntil([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }));
  kz4::print::CancelPrinting();
  EXPECT_EQ(result.get(), kCancelled);
  const pid_t pid = std::stoi(kz4test::ReadFileBytes(pidFile));
  // Signal 0 only asks whether the process exists. A zombie would still answer, so this also shows
  // that the library collected the converter before Print returned.
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_TRUE(printers.Jobs("Biuro").empty());
}

// Runs where a converter is installed (ctest label "converter").
TEST_F(PrentixTest, ConverterPrintsAWordProcessorDocumentWithItsFooter) {
  // Also empty when only "pdftoppm" is lacking, since printing such a document needs both tools.
  if (!kz4::print::FindConverterTools()) {
    GTEST_SKIP() << "no document converter (soffice) installed: word-processor printing not tried";
  }
  const PrintTestPrinters printers({"Biuro"}, "Biuro");
  const fs::path document =
      m_folder.WriteFile("Umowa.RTF", "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Liberation Sans;}}"
                                      "\\f0\\fs24 Umowa najmu lokalu nr 12\\par}");
  EXPECT_EQ(Print(document, u"Stopka konwertera"), kPrinted);
  const auto jobs = printers.Jobs("Biuro");
  ASSERT_EQ(jobs.size(), 1u);
  // The page is a picture; its footer is text.
  EXPECT_NE(kz4test::PdfText(jobs[0]).find("Stopka konwertera"), std::string::npos);
  EXPECT_GE(PageCount(jobs[0]), 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads the platform name when the application object is constructed, so this has to come
  // first; "offscreen" needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // The application object must outlive the tests, because fonts and painting depend on it.
  return RUN_ALL_TESTS();
}
