// The print library on a real print system: the tests' own CUPS scheduler (fixture "cups") with
// its PDF printer as the default, reached through Qt's print support. The PDF the printer writes
// holds the document's text and the footer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <fstream>
#include <string>

#include "PrintResult.h"
#include "PrintSystem.h"
#include "PrintTestPrinters.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "WaitDeadline.h"

namespace {

namespace fs = std::filesystem;
using PrintEntry = int (*)(const char16_t*, const char16_t*);

// The scheduler's folder when the fixture runs it.
std::optional<fs::path> CupsFolder() {
  const auto env = kz4test::TestEnvDir();
  if (!env || !fs::exists(*env / "cups" / "port")) {
    return std::nullopt;
  }
  return *env / "cups";
}

TEST(PrentixCupsTest, ATextDocumentComesOutOfTheSchedulersPdfPrinter) {
  const std::optional<fs::path> cups = CupsFolder();
  if (!cups) {
    GTEST_SKIP() << "the tests' CUPS scheduler does not run (fixture \"cups\"; packages cups, cups-filters)";
  }
  // The print system's printers, not a printers file.
  const kz4test::ScopedEnv noFile("KZ4_PRINTERS_FILE", std::nullopt);
  ASSERT_TRUE(kz4::print::PrinterNames().contains("KZ4-PDF")) << kz4::print::PrinterNames().join(",").toStdString();
  ASSERT_EQ(kz4::print::DefaultPrinter(), "KZ4-PDF");
  const fs::path output = *cups / "out" / "job.pdf";
  fs::remove(output);

  void* library = ::dlopen(KZ4_PRENTIX, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  const auto print = reinterpret_cast<PrintEntry>(::dlsym(library, "KZ4DocPrint"));
  ASSERT_NE(print, nullptr);
  const kz4test::TempDir folder;
  const fs::path document = folder.WriteFile("umowa.txt", "Umowa przekazania lokalu nr 15\n");
  const std::u16string path = QString::fromStdString(document.string()).toStdU16String();
  EXPECT_EQ(print(path.c_str(), u"Podpis kwalifikowany: Jan Kowalski. Weryfikacja: 2026-12-14"), kPrinted);
  ::dlclose(library);

  // The scheduler writes the job in its own time: wait for the finished PDF.
  std::string words;
  kz4test::PollUntil([&] {
    words = fs::exists(output) ? kz4test::PdfWords(output) : std::string();
    return words.find("Weryfikacja: 2026-12-14") != std::string::npos;
  });
  EXPECT_NE(words.find("Umowa przekazania lokalu nr 15"), std::string::npos) << words;
  EXPECT_NE(words.find("Podpis kwalifikowany: Jan Kowalski. Weryfikacja: 2026-12-14"), std::string::npos) << words;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt's print support asks the scheduler CUPS_SERVER names, read once by the CUPS library.
  if (const auto env = kz4test::TestEnvDir()) {
    std::ifstream port(*env / "cups" / "port");
    std::string number;
    if (port >> number) {
      qputenv("CUPS_SERVER", QByteArray::fromStdString("127.0.0.1:" + number));
    }
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
