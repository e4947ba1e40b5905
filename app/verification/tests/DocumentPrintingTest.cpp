// Printing of the signed document from the verification page under the offscreen platform: a
// signature made at test time over referenced files is verified by the worker, then printed
// through the print library in the program folder (the real one, or small libraries that record
// what they got, answer a set number or do not load) onto the print layer's file back end with
// two printers in a temporary folder. Also the file choice, the footer's formatter and the
// browser's print command. Run with the argument "screenshot" under xvfb-run, it writes
// pictures of the file choice and of the printer choice in Polish, English and Russian.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CHScrollListBox.h"
#include "CDialogDesc.h"
#include "CDialogLinkCrl.h"
#include "CPropertyEasyVerify.h"
#include "CSelectFile.h"
#include "ModalShown.h"
#include "CertificateScreens.h"
#include "CurrentScreenTexts.h"
#include "EngineTestText.h"
#include "FolderStore.h"
#include "CrlContext.h"
#include "KZ4XAdES.h"
#include "SelectLanguage.h"
#include "MyCertificate.h"
#include "PrintFooter.h"
#include "PrintProgressDialog.h"
#include "PrintSystem.h"
#include "PrintTestPrinters.h"
#include "PrinterChoiceDialog.h"
#include "ProgramValues.h"
#include "QtDialogServices.h"
#include "QtTranslations.h"
#include "ScopedEnv.h"
#include "ShellOpenFile.h"
#include "SimpleBrowser.h"
#include "TextConversions.h"
#include "Utf.h"
#include "VerifyJob.h"
#include "WaitDeadline.h"

namespace {

namespace fs = std::filesystem;
using frametest::Child;
using frametest::Q;
using kz4test::PrintTestPrinters;
using kz4test::ScopedEnv;
using Asked = ScriptedDialogServices::Asked;

using kz4test::kRunDeadlineMs;

std::u16string T(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyEasyVerify][entry].text; }
std::u16string U16(const fs::path& path) { return kz4::text::ToUtf16(path.string()); }

std::string TodayText() {
  const UtcDay today = TodayUtc();
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", today.year, today.month, today.day);
  return text;
}

using verifytest::WhenShown;

// Printing's text 20: line 0 tells a failed print, line 1 where a printed document was sent.
std::u16string PrintFailedText() { return LineOfText(T(20), 0); }
std::u16string PrintedText(const std::u16string& printer) { return FormatTexts(LineOfText(T(20), 1), {printer}); }

// The printer questions among what was asked.
std::vector<Asked> PrinterQuestionsOf(const std::vector<Asked>& asked) {
  std::vector<Asked> questions;
  for (const Asked& question : asked) {
    if (question.kind == Asked::Kind::Printer) {
      questions.push_back(question);
    }
  }
  return questions;
}

std::vector<Asked> MessagesOf(const std::vector<Asked>& asked) {
  std::vector<Asked> messages;
  for (const Asked& question : asked) {
    if (question.kind == Asked::Kind::Message) {
      messages.push_back(question);
    }
  }
  return messages;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

class DocumentPrintingTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    KZ4_OPEN_SCREEN_FIXTURE(m_fixture, 0);
    m_host = std::make_unique<frametest::RecordingPageHost>();
    m_installed = std::make_unique<ScopedDialogServices>(m_host->dialogs);
    m_work = std::make_unique<kz4test::TempDir>();
    const fs::path schemas = m_fixture->Folders().program() / "korvandelData";
    fs::create_directories(schemas);
    for (const char* schema : {"xmldsig-core-schema.xsd", "XAdES.xsd"}) {
      fs::copy_file(fs::path(KZ4_SCHEMA_DIR) / schema, schemas / schema, fs::copy_options::overwrite_existing);
    }
    m_host->app.m_nTslMode = 2;
    for (const char* crl : {"crl-root.crl.der", "crl-intermediate.crl.der"}) {
      auto ca = kz4::certstore::FolderStore::Open("CA");
      QVERIFY(ca != nullptr);
      ca->AddCrl(kz4::certstore::CrlContext::FromDer(frametest::Bytes(frametest::ReadFile(m_fixture->Pki() / crl))));
    }
    m_printers = std::make_unique<PrintTestPrinters>(QStringList{"Biuro", "Archiwum"}, "Biuro");
    m_printersFile = frametest::ReadFile(m_printers->file());
    kz4::print::SetDefaultPrinter(QString());
  }

  void cleanup() {
    kz4::print::SetDefaultPrinter(QString());
    m_record.reset();
    m_answer.reset();
    m_converter.reset();
    m_printers.reset();
    m_installed.reset();
    m_host.reset();
    m_work.reset();
    m_fixture.reset();
    QVERIFY(frametest::NoWindowLeftOpen());
  }

  // ---- Through the real print library ----

  // A signature over a text document: one job on the chosen printer, whose PDF holds the text
  // and the footer (text 75: the test signer's certificate is not qualified) with today's UTC
  // date; the default printer and the printers file are as before; the window is back.
  void printsTheTextOnTheChosenPrinter() {
    InstallLibrary(KZ4_PRENTIX);
    const fs::path document = WriteDocument("umowa.txt", "Umowa dzier\xC5\xBC" "awy nr 7/2026\nStrony: Kowalski i Nowak\n");
    CPropertyEasyVerify page(*m_host, nullptr);
    QVERIFY(VerifySigned(page, {document}));
    m_host->dialogs.AddPrinterAnswer(u"Archiwum");
    QTest::mouseClick(Child<QPushButton>(&page, kVerifyPrint), Qt::LeftButton);
    QVERIFY(page.isVisible());
    const auto asked = m_host->dialogs.AskedSoFar();
    // Printed: the page says where the document went.
    QCOMPARE(MessagesOf(asked).size(), size_t{1});
    ExpectMessage(asked.back(), PrintedText(u"Archiwum"), T(18), MessageIcon::Information);
    const std::vector<Asked> printers = PrinterQuestionsOf(asked);
    QCOMPARE(printers.size(), size_t{1});
    QVERIFY(printers[0].printer.preselected == u"Biuro");
    QVERIFY(printers[0].printer.printers == (std::vector<std::u16string>{u"Biuro", u"Archiwum"}));
    const auto jobs = m_printers->Jobs("Archiwum");
    QCOMPARE(jobs.size(), size_t{1});
    QVERIFY(m_printers->Jobs("Biuro").empty());
    const std::string text = kz4test::PdfText(jobs[0]);
    QVERIFY2(text.find("Umowa dzierżawy nr 7/2026") != std::string::npos, text.c_str());
    QVERIFY2(text.find("Strony: Kowalski i Nowak") != std::string::npos, text.c_str());
    const VerifyResult& result = page.CurrentJob()->result;
    QVERIFY(!result.signerSubject.empty());
    QVERIFY(result.qualified.front() != T(24));
    const std::string footer = kz4::text::ToUtf8(FormatPrintFooter(T(75), result.signerSubject.front(), TodayUtc()));
    QVERIFY(footer.find(TodayText()) != std::string::npos);
    // The footer may wrap on the page.
    const std::string words = kz4test::PdfWords(jobs[0]);
    QVERIFY2(words.find(footer) != std::string::npos, (footer + "\n---\n" + text).c_str());
    QCOMPARE(kz4::print::DefaultPrinter(), QString("Biuro"));
    QCOMPARE(frametest::ReadFile(m_printers->file()), m_printersFile);
    page.close();
  }

  // Without any printer there is no print dialog: the library's failure gives text 20.
  void noPrinterAtAll() {
    InstallLibrary(KZ4_PRENTIX);
    m_printers = std::make_unique<PrintTestPrinters>(QStringList{}, "");
    const fs::path document = WriteDocument("umowa.txt", "Umowa\n");
    CPropertyEasyVerify page(*m_host, nullptr);
    QVERIFY(VerifySigned(page, {document}));
    const size_t before = m_host->dialogs.AskedCount();
    page.OnBnClickedButton3();
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), before + 1);
    ExpectMessage(asked.back(), PrintFailedText(), T(18), MessageIcon::Error);
    QCOMPARE(kz4::print::DefaultPrinter(), QString());
    QVERIFY(page.isVisible());
    page.close();
  }

  // The report window's Print says where the report went, as the page does for a document: one
  // job on the printer chosen, whose PDF holds the report's heading.
  void theReportSaysWhereItWasPrinted() {
    CDialogDesc report;
    report.show();
    QVERIFY(QTest::qWaitForWindowExposed(&report, kz4test::kWaitDeadlineMs));
    m_host->dialogs.AddPrinterAnswer(u"Archiwum");
    const size_t before = m_host->dialogs.AskedCount();
    QTest::mouseClick(Child<QPushButton>(&report, kDialogDescPrint), Qt::LeftButton);
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), before + 2);  // the printer, then where the report went
    QCOMPARE(asked[before].kind, Asked::Kind::Printer);
    ExpectMessage(asked.back(), PrintedText(u"Archiwum"), T(18), MessageIcon::Information);
    QCOMPARE(m_printers->Jobs("Archiwum").size(), size_t{1});
    QVERIFY(m_printers->Jobs("Biuro").empty());
    report.close();
  }

  // A word-processor document when no converter is installed: text 17 before anything changes
  // (the printer was asked for first; the default stays, nothing is printed).
  void wordProcessorDocumentWithoutConverter() {
    InstallLibrary(KZ4_PRENTIX);
    m_converter = std::make_unique<ScopedEnv>("KZ4_DOCUMENT_CONVERTER", "/nonexistent/soffice");
    const fs::path document = WriteDocument("Umowa.docx", "PK\x03\x04");
    CPropertyEasyVerify page(*m_host, nullptr);
    QVERIFY(VerifySigned(page, {document}));
    m_host->dialogs.AddPrinterAnswer(u"Archiwum");
    page.OnBnClickedButton3();
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked[asked.size() - 2].kind, Asked::Kind::Printer);
    ExpectMessage(asked.back(), T(17), T(18), MessageIcon::Error);
    QCOMPARE(kz4::print::DefaultPrinter(), QString("Biuro"));
    QVERIFY(m_printers->Jobs("Archiwum").empty());
    page.close();
  }

  // While the library works the window is hidden and a progress window shows; its Cancel ends
  // the converter (here one that never finishes), the library fails and text 20 follows; the
  // window and the default printer are back.
  void cancelEndsTheConverter() {
    InstallLibrary(KZ4_PRENTIX);
    const fs::path script = m_work->WriteFile("hanging-converter", "#!/bin/sh\nexec tail -f /dev/null\n");
    fs::permissions(script, fs::perms::owner_all);
    m_converter = std::make_unique<ScopedEnv>("KZ4_DOCUMENT_CONVERTER", script.string());
    const fs::path document = WriteDocument("Umowa.rtf", "{\\rtf1 Umowa}");
    CPropertyEasyVerify page(*m_host, nullptr);
    QVERIFY(VerifySigned(page, {document}));
    m_host->dialogs.AddPrinterAnswer(u"Archiwum");
    bool hiddenWhilePrinting = false;
    QString defaultWhilePrinting;
    WhenShown<PrintProgressDialog>([&](PrintProgressDialog& progress) {
      hiddenWhilePrinting = !page.isVisible();
      defaultWhilePrinting = kz4::print::DefaultPrinter();
      QTest::mouseClick(Child<QPushButton>(&progress, kPrintProgressCancel), Qt::LeftButton);
    });
    page.OnBnClickedButton3();
    QVERIFY(hiddenWhilePrinting);
    QCOMPARE(defaultWhilePrinting, QString("Archiwum"));
    QVERIFY(page.isVisible());
    QCOMPARE(kz4::print::DefaultPrinter(), QString("Biuro"));
    ExpectMessage(m_host->dialogs.AskedSoFar().back(), PrintFailedText(), T(18), MessageIcon::Error);
    QVERIFY(m_printers->Jobs("Archiwum").empty());
    page.close();
  }

  // ---- The command's cases, with a library that records what it got ----

  // The extension in any case; the library gets the path spelt as it is, without the file
  // choice for a single file; the footer follows the job's findings.
  void aSingleWordProcessorFileReachesTheLibrarySpeltAsItIs() {
    UseRecordingLibrary(0);
    m_converter = std::make_unique<ScopedEnv>("KZ4_DOCUMENT_CONVERTER", "/bin/true");
    const fs::path document = WriteDocument("Umowa.DocX", "PK\x03\x04");
    CPropertyEasyVerify page(*m_host, nullptr);
    QVERIFY(VerifySigned(page, {document}));
    m_host->dialogs.AddPrinterAnswer(u"Archiwum");
    page.OnBnClickedButton3();
    const std::vector<std::string> got = Recorded();
    QCOMPARE(got.size(), size_t{2});
    QCOMPARE(got[0], document.string());
    const VerifyResult& result = page.CurrentJob()->result;
    QCOMPARE(got[1], kz4::text::ToUtf8(PrintFooterOf(result, TodayUtc())));
    QVERIFY(!got[1].empty());
    QCOMPARE(MessagesOf(m_host->dialogs.AskedSoFar()).size(), size_t{1});
    ExpectMessage(m_host->dialogs.AskedSoFar().back(), PrintedText(u"Archiwum"), T(18), MessageIcon::Information);
    QCOMPARE(kz4::print::DefaultPrinter(), QString("Biuro"));
    page.close();
  }

  // A signature and its countersignature verified together (the countersignature last, which
  // names no file of its own): the file the signature names is printed, under its signer.
  void aCountersignedFilePrintsTheFileOfTheSignature() {
    UseRecordingLibrary(0);
    const fs::path document = WriteDocument("umowa.txt", "Umowa nr 9/2026\n");
    CPropertyEasyVerify page(*m_host, nullptr);
    QVERIFY(VerifySigned(page, {document}, true));
    QCOMPARE(page.RunFindings().size(), size_t{2});
    QVERIFY(!page.CurrentJob()->countersignatureId.empty());
    QVERIFY(page.Verdict().AllValid());
    m_host->dialogs.AddPrinterAnswer(u"Archiwum");
    page.OnBnClickedButton3();
    QCOMPARE(MessagesOf(m_host->dialogs.AskedSoFar()).size(), size_t{1});
    ExpectMessage(m_host->dialogs.AskedSoFar().back(), PrintedText(u"Archiwum"), T(18), MessageIcon::Information);
    const std::vector<std::string> got = Recorded();
    QCOMPARE(got.size(), size_t{2});
    QCOMPARE(got[0], document.string());
    QCOMPARE(got[1], kz4::text::ToUtf8(PrintFooterOf(*page.RunFindings().front(), TodayUtc())));
    QVERIFY(!got[1].empty());
    page.close();
  }

  // The library sees the chosen printer as the default while it prints, and the default is
  // back afterwards.
  void theChosenPrinterIsTheDefaultOnlyWhilePrinting() {
    InstallLibrary(KZ4_PRENTIX);
    const fs::path document = WriteDocument("notatka.TXT", "Notatka\n");
    CPropertyEasyVerify page(*m_host, nullptr);
    QVERIFY(VerifySigned(page, {document}));
    for (const char16_t* printer : {u"Archiwum", u"Biuro"}) {
      m_host->dialogs.AddPrinterAnswer(printer);
      page.OnBnClickedButton3();
      QCOMPARE(kz4::print::DefaultPrinter(), QString("Biuro"));
    }
    QCOMPARE(m_printers->Jobs("Archiwum").size(), size_t{1});
    QCOMPARE(m_printers->Jobs("Biuro").size(), size_t{1});
    page.close();
  }

  void refusals_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("caption");
    QTest::newRow("a portable document") << "skan.pdf" << 15 << 16;
    QTest::newRow("a picture") << "zdjecie.png" << 15 << 16;
    QTest::newRow("no dot") << "umowa" << 15 << 16;
  }

  // Other kinds, and a path without a dot, are refused with text 15 before the printer is
  // asked for; nothing reaches the library.
  void refusals() {
    QFETCH(QString, name);
    QFETCH(int, text);
    QFETCH(int, caption);
    UseRecordingLibrary(0);
    const fs::path document = WriteDocument(name.toStdString(), "dane\n");
    CPropertyEasyVerify page(*m_host, nullptr);
    QVERIFY(VerifySigned(page, {document}));
    const size_t before = m_host->dialogs.AskedCount();
    page.OnBnClickedButton3();
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), before + 1);
    ExpectMessage(asked.back(), T(text), T(caption), MessageIcon::None);
    QVERIFY(Recorded().empty());
    page.close();
  }

  void libraryOutcomes_data() {
    QTest::addColumn<QString>("library");  // "record:<answer>", a stub's path, "garbage" or "none"
    QTest::addColumn<int>("text");         // the message's text, 0: none
    QTest::addColumn<int>("icon");
    QTest::newRow("printed") << "record:0" << 0 << 0;
    QTest::newRow("printed, a positive answer") << "record:3" << 0 << 0;
    QTest::newRow("the library failed") << "record:-1" << 20 << int(MessageIcon::Error);
    QTest::newRow("the library failed otherwise") << "record:-9" << 20 << int(MessageIcon::Error);
    QTest::newRow("no entry") << KZ4_STUB_NO_ENTRY << 21 << int(MessageIcon::Error);
    QTest::newRow("the entry threw") << KZ4_STUB_THROWS << 21 << int(MessageIcon::Error);
    QTest::newRow("a library that does not load") << "garbage" << 19 << int(MessageIcon::Information);
    QTest::newRow("no library") << "none" << 17 << int(MessageIcon::Error);
  }

  // The library's answer by its sign: texts 19 to 21 (caption 18); a missing library is found
  // before anything changes (text 17). Text 19 asks Yes or No; No opens nothing.
  void libraryOutcomes() {
    QFETCH(QString, library);
    QFETCH(int, text);
    QFETCH(int, icon);
    if (library.startsWith("record:")) {
      UseRecordingLibrary(library.mid(7).toInt());
    } else if (library == "garbage") {
      frametest::WriteBytes(m_fixture->Folders().program() / kPrintLibraryName, "not a library");
    } else if (library != "none") {
      InstallLibrary(library.toStdString());
    }
    const fs::path document = WriteDocument("umowa.txt", "Umowa\n");
    CPropertyEasyVerify page(*m_host, nullptr);
    QVERIFY(VerifySigned(page, {document}));
    m_host->dialogs.AddPrinterAnswer(u"Archiwum");
    m_host->dialogs.AddMessageAnswer(MessageAnswer::No);
    const size_t before = m_host->dialogs.AskedCount();
    page.OnBnClickedButton3();
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), before + 2);
    if (text == 0) {
      // Printed: where the document went.
      ExpectMessage(asked.back(), PrintedText(u"Archiwum"), T(18), MessageIcon::Information);
    } else {
      ExpectMessage(asked.back(), text == 20 ? PrintFailedText() : T(text), T(18), static_cast<MessageIcon>(icon));
      QCOMPARE(asked.back().message.buttons, text == 19 ? MessageButtons::YesNo : MessageButtons::Ok);
    }
    QVERIFY(page.isVisible());
    QCOMPARE(kz4::print::DefaultPrinter(), QString("Biuro"));
    page.close();
  }

  // The file choice: three referenced files of which one has no local path offer two; the one
  // chosen is printed; a cancelled choice ends the command without a message.
  void theFileChoiceOffersTheFilesWithALocalPath() {
    UseRecordingLibrary(0);
    const fs::path first = WriteDocument("umowa.txt", "Umowa\n");
    const fs::path second = WriteDocument("aneks.txt", "Aneks\n");
    const fs::path elsewhere = m_work->path() / "inne" / "zalacznik.txt";
    fs::create_directories(elsewhere.parent_path());
    frametest::WriteBytes(elsewhere, "Zalacznik\n");
    CPropertyEasyVerify page(*m_host, nullptr);
    // The file outside the signature's folder is located by the user, so the signature verifies
    // and may be printed.
    m_host->dialogs.AddFileAnswer(U16(elsewhere));
    WhenShown<CDialogLinkCrl>([](CDialogLinkCrl& missingFiles) {
      for (size_t row = 0; row < missingFiles.m_names.size(); ++row) {
        if (missingFiles.m_names[row] == u"zalacznik.txt") {
          missingFiles.BrowseForFile(static_cast<int>(row));
        }
      }
      QTimer::singleShot(0, &missingFiles, [&missingFiles] { missingFiles.OnBnClickedOk(); });
    });
    QVERIFY(VerifySigned(page, {first, second, elsewhere}));
    QCOMPARE(page.CurrentJob()->flags.load(), 0u);
    // The job's files read again from the signature's folder: the one elsewhere has no local
    // path.
    page.CurrentJob()->analysis.ClearSignedFiles();
    page.CurrentJob()->analysis.ReadSignedFile();
    std::vector<std::u16string> offered;
    WhenShown<CSelectFile>([&](CSelectFile& choice) {
      offered = choice.m_names;
      auto* list = Child<CHScrollListBox>(&choice, kSelectFileList);
      list->setCurrentRow(1);
      QTest::mouseClick(Child<QPushButton>(&choice, kSelectFileOk), Qt::LeftButton);
    });
    m_host->dialogs.AddPrinterAnswer(u"Archiwum");
    page.OnBnClickedButton3();
    QCOMPARE(offered, (std::vector<std::u16string>{U16(first), U16(second)}));
    const std::vector<std::string> got = Recorded();
    QCOMPARE(got.size(), size_t{2});
    QCOMPARE(got[0], second.string());

    const size_t before = m_host->dialogs.AskedCount();
    WhenShown<CSelectFile>([](CSelectFile& choice) {
      QTest::mouseClick(Child<QPushButton>(&choice, kSelectFileCancel), Qt::LeftButton);
    });
    page.OnBnClickedButton3();
    QCOMPARE(m_host->dialogs.AskedCount(), before);
    QCOMPARE(Recorded().size(), size_t{2});
    page.close();
  }

  // When the signer or the qualified list of the last job is empty, the library gets an empty
  // footer.
  void anEmptySignerOrQualifiedListGivesAnEmptyFooter() {
    UseRecordingLibrary(0);
    const fs::path document = WriteDocument("umowa.txt", "Umowa\n");
    CPropertyEasyVerify page(*m_host, nullptr);
    QVERIFY(VerifySigned(page, {document}));
    const std::shared_ptr<VerifyJob> job = page.CurrentJob();
    const VerifyResult kept = job->result;
    for (int emptied = 0; emptied < 2; ++emptied) {
      job->result = kept;
      (emptied == 0 ? job->result.signerSubject : job->result.qualified).clear();
      m_host->dialogs.AddPrinterAnswer(u"Biuro");
      page.OnBnClickedButton3();
    }
    const std::vector<std::string> got = Recorded();
    QCOMPARE(got.size(), size_t{4});
    QCOMPARE(got[1], std::string());
    QCOMPARE(got[3], std::string());
    page.close();
  }

  // A cancelled print dialog ends the command silently.
  void aCancelledPrintDialogEndsTheCommand() {
    UseRecordingLibrary(0);
    const fs::path document = WriteDocument("umowa.txt", "Umowa\n");
    CPropertyEasyVerify page(*m_host, nullptr);
    QVERIFY(VerifySigned(page, {document}));
    m_host->dialogs.AddPrinterAnswer(std::nullopt);
    const size_t before = m_host->dialogs.AskedCount();
    page.OnBnClickedButton3();
    QCOMPARE(m_host->dialogs.AskedCount(), before + 1);
    QVERIFY(Recorded().empty());
    page.close();
  }

  // ---- The file choice dialog ----

  // OK without a selection shows entry 4 of the file-choice texts and keeps the dialog open;
  // with one it ends with OK and the position; Cancel ends it with Cancel.
  void fileChoiceDialog() {
    CSelectFile choice;
    choice.m_names = {u"/tmp/a.txt", u"/tmp/bardzo/dlugi/folder/z/dokumentem/umowa-najmu-lokalu.docx"};
    choice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&choice, kz4test::kWaitDeadlineMs));
    auto* list = Child<CHScrollListBox>(&choice, kSelectFileList);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(1)->text(), Q(choice.m_names[1]));
    QVERIFY(list->WidestExtent() > list->fontMetrics().horizontalAdvance(Q(choice.m_names[0])));
    QTest::mouseClick(Child<QPushButton>(&choice, kSelectFileOk), Qt::LeftButton);
    QVERIFY(choice.isVisible());
    const auto asked = m_host->dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{1});
    ExpectMessage(asked[0], g_pScreenTexts[ScreenTextKind::SelectFile][4].text, u"", MessageIcon::Error);
    QCOMPARE(choice.m_nChosen, -1);
    list->setCurrentRow(1);
    QTest::mouseClick(Child<QPushButton>(&choice, kSelectFileOk), Qt::LeftButton);
    QVERIFY(!choice.isVisible());
    QCOMPARE(choice.result(), int(QDialog::Accepted));
    QCOMPARE(choice.m_nChosen, 1);

    CSelectFile cancelled;
    cancelled.m_names = {u"/tmp/a.txt"};
    cancelled.show();
    QTest::mouseClick(Child<QPushButton>(&cancelled, kSelectFileCancel), Qt::LeftButton);
    QCOMPARE(cancelled.result(), int(QDialog::Rejected));
    QCOMPARE(cancelled.m_nChosen, -1);
    const std::string log = m_fixture->LogText();
    QVERIFY(log.find("start CSelectFile::OnBnClickedOk") != std::string::npos);
    QVERIFY(log.find("end CSelectFile::OnBnClickedCancel") != std::string::npos);
  }

  // ---- The footer ----

  void footerFormat_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("footer");
    const QString fixed = "Jan Kowalski 2026-03-07";
    QTest::newRow("the texts' form") << "Podpisał: %s, dnia %d-%02d-%02d" << "Podpisał: Jan Kowalski, dnia 2026-03-07";
    QTest::newRow("plain numbers") << "%s %d.%d.%d" << "Jan Kowalski 2026.3.7";
    QTest::newRow("a percent sign") << "%s (100%%) %d/%d/%d" << "Jan Kowalski (100%) 2026/3/7";
    QTest::newRow("widths") << "[%-14s] %4d-%2d-%-3d|" << "[Jan Kowalski  ] 2026- 3-7  |";
    QTest::newRow("numbers first") << "%d %s %d %d" << fixed;
    QTest::newRow("too few") << "%s %d-%d" << fixed;
    QTest::newRow("too many") << "%s %d-%d-%d %d" << fixed;
    QTest::newRow("another conversion") << "%s %d-%d-%x" << fixed;
    QTest::newRow("a pointer") << "%s %d-%d-%d %p" << fixed;
    QTest::newRow("a precision") << "%.3s %d-%d-%d" << fixed;
    QTest::newRow("a long width") << "%s %100d-%d-%d" << fixed;
    QTest::newRow("a lone percent at the end") << "%s %d-%d-%d %" << fixed;
    QTest::newRow("no conversion at all") << "Zweryfikowano" << fixed;
  }

  // Formats 74 and 75 take exactly the signer and three numbers; anything else gives the fixed
  // form.
  void footerFormat() {
    QFETCH(QString, format);
    QFETCH(QString, footer);
    QCOMPARE(Q(FormatPrintFooter(format.toStdU16String(), u"Jan Kowalski", {2026, 3, 7})), footer);
  }

  // Several signatures over one document: each signer's footer, one a line, in the run's order,
  // a signer's line told once, those without one left out.
  void footerOfSeveralFindings() {
    const UtcDay day{2026, 12, 18};
    VerifyResult first;
    first.signerSubject = {u"Jan Kowalski"};
    first.qualified = {T(24)};
    VerifyResult second;
    second.signerSubject = {u"Anna Nowak"};
    second.qualified = {T(25)};
    VerifyResult unnamed;
    const std::u16string one = FormatPrintFooter(T(74), u"Jan Kowalski", day);
    const std::u16string two = FormatPrintFooter(T(75), u"Anna Nowak", day);
    QCOMPARE(Q(PrintFooterOf(std::vector<const VerifyResult*>{&first, &second}, day)), Q(one + u"\n" + two));
    QCOMPARE(Q(PrintFooterOf(std::vector<const VerifyResult*>{&second, &unnamed, &first, &second}, day)), Q(two + u"\n" + one));
    QCOMPARE(Q(PrintFooterOf(std::vector<const VerifyResult*>{&unnamed}, day)), QString());
    QCOMPARE(Q(PrintFooterOf(std::vector<const VerifyResult*>{}, day)), QString());
  }

  // The footer by the job's findings: text 74 when the first qualified line is text 24, else
  // text 75; none without a signer or a qualified line. Every language's texts 74 and 75 are
  // taken as they are, not as the fixed form.
  void footerOfFindings() {
    VerifyResult result;
    result.signerSubject = {u"Jan Kowalski", u"Inny"};
    result.qualified = {T(24)};
    const UtcDay day{2026, 12, 14};
    QCOMPARE(Q(PrintFooterOf(result, day)), Q(FormatPrintFooter(T(74), u"Jan Kowalski", day)));
    result.qualified = {T(25)};
    QCOMPARE(Q(PrintFooterOf(result, day)), Q(FormatPrintFooter(T(75), u"Jan Kowalski", day)));
    result.qualified.clear();
    QCOMPARE(Q(PrintFooterOf(result, day)), QString());
    for (int language = 0; language < 8; ++language) {
      g_nLanguage = language;
      SelectLanguage();
      for (const int text : {74, 75}) {
        const QString footer = Q(FormatPrintFooter(T(text), u"Jan Kowalski", day));
        QVERIFY2(footer.contains("Jan Kowalski") && footer.contains("2026-12-14") && footer != "Jan Kowalski 2026-12-14",
                 qPrintable(footer));
      }
    }
    g_nLanguage = 0;
    SelectLanguage();
  }

  // ---- Command 1003 ----

  // The file of field 1005 is shown in the browser in the place of static 1016 and printed on
  // timer 256 to the default printer, without header or footer.
  void theBrowserPrintsTheFileOfTheField() {
    const fs::path document = WriteDocument("notatka.txt", "Notatka do wydruku w przegladarce\n");
    CPropertyEasyVerify page(*m_host, nullptr);
    page.show();
    Child<QLineEdit>(&page, kVerifyFile)->setText(Q(U16(document)));
    page.OnPrintInBrowser();
    auto* browser = dynamic_cast<SimpleBrowser*>(page.findChild<QWidget*>(QStringLiteral("simpleBrowser")));
    QVERIFY(browser != nullptr);
    QVERIFY(browser->isVisible());
    QVERIFY(!Child<QLabel>(&page, kSimpleBrowserPlaceholder)->isVisible());
    QCOMPARE(browser->geometry(), Child<QLabel>(&page, kSimpleBrowserPlaceholder)->geometry());
    QVERIFY(QTest::qWaitFor([&] { return m_printers->Jobs("Biuro").size() == 1; }, kz4test::kWaitDeadlineMs));
    QVERIFY(kz4test::PdfText(m_printers->Jobs("Biuro")[0]).find("Notatka do wydruku w przegladarce") != std::string::npos);
    page.close();
  }

  // ---- Pictures ----

  // The file choice with three files and the printer choice, in Polish, English and Russian.
  void screenshots() {
    const QString folder = frametest::ScreenshotFolder();
    if (folder.isEmpty()) {
      QSKIP("pictures are taken under xvfb-run with the argument \"screenshot\"");
    }
    QtDialogServices qtDialogs;
    for (const auto& [language, suffix] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      SwitchLanguage(language);
      {
        CSelectFile choice;
        choice.m_names = {u"/home/jan/Dokumenty/umowa-najmu.docx", u"/home/jan/Dokumenty/aneks-nr-1.txt",
                          u"/home/jan/Dokumenty/zalaczniki/protokol-zdawczo-odbiorczy-lokalu.rtf"};
        choice.show();
        QVERIFY(QTest::qWaitForWindowExposed(&choice, kz4test::kWaitDeadlineMs));
        QVERIFY(choice.grab().save(QStringLiteral("%1/print-file-choice-%2.png").arg(folder, QLatin1String(suffix))));
        choice.close();
      }
      PrinterChoiceDialog printers(kz4::print::PrinterNames(), kz4::print::DefaultPrinter(), nullptr);
      printers.show();
      QVERIFY(QTest::qWaitForWindowExposed(&printers, kz4test::kWaitDeadlineMs));
      QVERIFY(printers.grab().save(QStringLiteral("%1/printer-choice-%2.png").arg(folder, QLatin1String(suffix))));
      printers.close();
      // The word on where the printed document went, in the user's message box.
      bool pictured = false;
      WhenShown<QMessageBox>([&](QMessageBox& box) {
        pictured = box.grab().save(QStringLiteral("%1/printed-%2.png").arg(folder, QLatin1String(suffix)));
        box.accept();
      });
      qtDialogs.Message(MessageRequest{PrintedText(u"Archiwum"), T(18), MessageButtons::Ok, MessageIcon::Information, nullptr});
      QVERIFY(pictured);
    }
    SwitchLanguage(0);
  }

 private:
  void SwitchLanguage(int language) {
    g_nLanguage = language;
    SelectLanguage();
    LoadQtTranslations(language);
  }

  // Copies the library in as the program folder's print library.
  void InstallLibrary(const std::string& library) const {
    fs::copy_file(library, m_fixture->Folders().program() / kPrintLibraryName, fs::copy_options::overwrite_existing);
  }

  // The recording library, answering `answer`.
  void UseRecordingLibrary(int answer) {
    InstallLibrary(KZ4_PRINT_RECORDING_STUB);
    m_record = std::make_unique<ScopedEnv>("KZ4_TEST_PRINT_RECORD", (m_work->path() / "printed.txt").string());
    m_answer = std::make_unique<ScopedEnv>("KZ4_TEST_PRINT_ANSWER", std::to_string(answer));
  }

  // Path and footer of every call the recording library got.
  std::vector<std::string> Recorded() const {
    const fs::path file = m_work->path() / "printed.txt";
    return fs::exists(file) ? Lines(frametest::ReadFile(file)) : std::vector<std::string>{};
  }

  fs::path WriteDocument(const std::string& name, const std::string& text) const {
    const fs::path path = m_work->path() / "podpisane" / name;
    fs::create_directories(path.parent_path());
    frametest::WriteBytes(path, text);
    return path;
  }

  static void ExpectMessage(const Asked& asked, const std::u16string& text, const std::u16string& caption,
                            MessageIcon icon) {
    QCOMPARE(asked.kind, Asked::Kind::Message);
    QCOMPARE(Q(asked.message.text), Q(text));
    QCOMPARE(Q(asked.message.caption), Q(caption));
    QCOMPARE(asked.message.icon, icon);
  }

  // Signs the files by reference (a signature file beside the first), with a countersignature of
  // the same signer when asked, loads it into the page, verifies the signature (and then the
  // countersignature) and waits for the run to end.
  bool VerifySigned(CPropertyEasyVerify& page, const std::vector<fs::path>& files, bool countersigned = false) {
    MyCertificate signer;
    if (!signer.SetCertificate(m_fixture->Der("signer"))) {
      return false;
    }
    KZ4XAdES x;
    bool made = x.SetXMLToSign(1, "", "<Faktura><Kwota>12.50</Kwota></Faktura>");
    for (const fs::path& file : files) {
      made = made && x.SetFileToSign(5, file.filename().string().c_str(), ("file://" + file.string()).c_str());
    }
    made = made && x.SetCertificateSHA1_2(NarrowFromWide(signer.GetHash(1)).c_str()) && x.SignEx(0, "", "", 1, 0, 2);
    if (!made) {
      qWarning("signing failed: %s", engtest::ErrorText(x).c_str());
      return false;
    }
    std::string signedText = engtest::Signed(x);
    if (countersigned) {
      KZ4XAdES counter;
      if (!counter.SetSignatureFile(1, signedText.c_str()) ||
          counter.SignCountersigned("", 0, NarrowFromWide(signer.GetHash(1)).c_str(), 0) != 0) {
        qWarning("countersigning failed: %s", engtest::ErrorText(counter).c_str());
        return false;
      }
      signedText = engtest::Signed(counter);
    }
    const fs::path signature = files.front().parent_path() / "podpis.xades";
    frametest::WriteBytes(signature, signedText);
    page.show();
    page.LoadSignatureFile(U16(signature));
    auto* tree = Child<QTreeWidget>(&page, kVerifyTree);
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    if (countersigned) {
      if (tree->topLevelItem(0)->childCount() != 1) {
        qWarning("no countersignature in the tree");
        return false;
      }
      tree->topLevelItem(0)->child(0)->setCheckState(0, Qt::Checked);
    }
    page.OnVerify();
    return QTest::qWaitFor([&] { return !page.WorkerRunning() && m_host->navigation && page.CurrentJob(); },
                           kRunDeadlineMs) &&
           page.CurrentJob()->state.load() == kVerifyFinished;
  }

  std::unique_ptr<frametest::CertificateScreenFixture> m_fixture;
  std::unique_ptr<frametest::RecordingPageHost> m_host;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::unique_ptr<kz4test::TempDir> m_work;
  std::unique_ptr<PrintTestPrinters> m_printers;
  std::string m_printersFile;
  std::unique_ptr<ScopedEnv> m_converter;
  std::unique_ptr<ScopedEnv> m_record;
  std::unique_ptr<ScopedEnv> m_answer;
};

QTEST_MAIN(DocumentPrintingTest)
#include "DocumentPrintingTest.moc"
