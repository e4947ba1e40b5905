// Printing from the verification page: the signed document through the print library with the
// verification's footer (button 1002), and a document shown in the embedded browser and printed
// from there (command 1003).
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "AppLog.h"
#include "CDialogDesc.h"
#include "CPropertyEasyVerify.h"
#include "CSelectFile.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "DocumentKinds.h"
#include "FileUtilities.h"
#include "PageHost.h"
#include "PrintFooter.h"
#include "PrintProgressDialog.h"
#include "PrintSystem.h"
#include "PrintedNotice.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "ShellOpenFile.h"
#include "SimpleBrowser.h"
#include "TextConversions.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"

namespace {

// Verification texts of printing.
constexpr int kNoDocumentText = 14;
constexpr int kKindNotPrintedText = 15;
constexpr int kKindNotPrintedCaption = 16;
constexpr int kNoLibraryText = 17;
constexpr int kPrintingCaption = 18;
constexpr int kLibraryNotLoadedText = 19;
constexpr int kPrintFailedText = 20;  // line 0; line 1 (PrintedNotice.h): where the document was sent
constexpr size_t kPrintFailedLine = 0;
constexpr int kLibraryBrokenText = 21;
constexpr int kNotVerifiedText = 26;
constexpr int kVerificationFailedText = 27;

// Timer 256 prints the browser's page this long after it was shown.
constexpr int kBrowserPrintDelayMs = 100;

// The help page on installing a document converter, shipped in the program folder.
constexpr char16_t kConverterHelpPage[] = u"/help/printing.html";

std::u16string WithoutAddressScheme(const std::u16string& path) {
  if (path.rfind(u"file:///", 0) == 0) {
    return path.substr(7);  // keeps the path's own leading "/"
  }
  if (path.rfind(u"http://", 0) == 0) {
    return path.substr(7);
  }
  return path;
}

// The extension: the path from its last "." on; empty without a dot.
std::u16string ExtensionOf(const std::u16string& path) {
  const size_t dot = path.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : path.substr(dot);
}


// The findings of the signatures whose files include the document: every signer it is printed
// under.
std::vector<const VerifyResult*> SignersOf(const std::vector<SignedFilesOfJob>& signedFiles,
                                           const std::u16string& document) {
  std::vector<const VerifyResult*> signers;
  for (const SignedFilesOfJob& files : signedFiles) {
    if (std::find(files.paths.begin(), files.paths.end(), document) != files.paths.end()) {
      signers.push_back(files.result);
    }
  }
  return signers;
}

}  // namespace

std::vector<SignedFilesOfJob> CPropertyEasyVerify::SignedFilesOfRun() const {
  std::vector<SignedFilesOfJob> files;
  for (const std::shared_ptr<VerifyJob>& job : m_runJobs) {
    if (job->state.load(std::memory_order_acquire) != kVerifyFinished) {
      continue;
    }
    SignedFilesOfJob signedFiles{&job->result, {}};
    std::vector<std::u16string> names;
    job->analysis.GetSignedFiles(signedFiles.paths, names);
    files.push_back(std::move(signedFiles));
  }
  return files;
}

void CPropertyEasyVerify::OnBnClickedButton3() {
  WriteAppLog(u"start CPropertyEasyVerify::OnBnClickedButton3 1.1 ");
  const auto end = [](const char16_t* line) {
    WriteAppLog(std::u16string(u"end CPropertyEasyVerify::OnBnClickedButton3 ") + line + u" ");
  };
  // Only a document whose signatures were just verified, every one positively, is printed with
  // the footer.
  if (!HasFindings()) {
    Say(kNotVerifiedText, kPrintingCaption, MessageIcon::Information);
    end(u"1.8");
    return;
  }
  if (!m_runVerdict.AllValid()) {
    Say(kVerificationFailedText, kPrintingCaption, MessageIcon::Information);
    end(u"1.9");
    return;
  }
  // The referenced files of every signature the run verified: a countersignature names none of
  // its own, the signature it countersigns names the document.
  const std::vector<SignedFilesOfJob> signedFiles = WorkerRunning() ? std::vector<SignedFilesOfJob>() : SignedFilesOfRun();
  CSelectFile select(this);
  for (const SignedFilesOfJob& files : signedFiles) {
    for (const std::u16string& path : files.paths) {
      if (!path.empty() && std::find(select.m_names.begin(), select.m_names.end(), path) == select.m_names.end()) {
        select.m_names.push_back(path);
      }
    }
  }
  if (select.m_names.empty()) {
    Say(kNoDocumentText, -1, MessageIcon::Error);
    end(u"1.2");
    return;
  }
  std::u16string chosen = select.m_names.front();
  if (select.m_names.size() > 1) {
    if (select.exec() != QDialog::Accepted || select.m_nChosen < 0 ||
        static_cast<size_t>(select.m_nChosen) >= select.m_names.size()) {
      end(u"1.3");
      return;
    }
    chosen = select.m_names[static_cast<size_t>(select.m_nChosen)];
  }
  const std::u16string document = WithoutAddressScheme(chosen);
  // The extension in any case; the library gets the path as it is.
  const kz4::print::DocumentKind kind = kz4::print::KindOfExtension(ToQString(ExtensionOf(document)));
  if (kind == kz4::print::DocumentKind::Other) {
    Say(kKindNotPrintedText, kKindNotPrintedCaption, MessageIcon::None);
    end(u"1.4");
    return;
  }
  // Built and closed at once, as before every print.
  CDialogDesc report(this);
  report.m_nCloseAtOnce = 1;
  report.m_verifyResults = RunFindings();
  report.m_runVerdict = &m_runVerdict;
  report.exec();

  const QString defaultPrinter = kz4::print::DefaultPrinter();
  QString chosenPrinter;
  if (!defaultPrinter.isEmpty()) {
    const std::optional<std::u16string> answer = CurrentDialogServices().ChoosePrinter(
        {ToU16List(kz4::print::PrinterNames()), ToU16(defaultPrinter), this});
    if (!answer) {
      end(u"1.5");
      return;
    }
    chosenPrinter = ToQString(*answer);
  }
  // The library, and for word-processor documents the converter, before anything changes.
  if (FileExists(ToU16(QString::fromLatin1(kPrintLibraryName)), 2, u"") == 0 ||
      (kind == kz4::print::DocumentKind::WordProcessor && !kz4::print::FindConverterTools())) {
    Say(kNoLibraryText, kPrintingCaption, MessageIcon::Error);
    end(u"1.6");
    return;
  }
  if (!defaultPrinter.isEmpty()) {
    kz4::print::SetDefaultPrinter(chosenPrinter);
  }
  QWidget* mainWindow = window();
  mainWindow->hide();
  const std::u16string footer = PrintFooterOf(SignersOf(signedFiles, chosen), TodayUtc());
  const int result = PrintProgressDialog::Run(
      document, footer, ToQString(g_pScreenTexts[ScreenTextKind::PropertyEasyVerify][kPrintingCaption].text),
      this);
  mainWindow->show();
  if (!defaultPrinter.isEmpty()) {
    kz4::print::SetDefaultPrinter(defaultPrinter);
  }
  if (result == -1) {
    if (Say(kLibraryNotLoadedText, kPrintingCaption, MessageIcon::Information, MessageButtons::YesNo) ==
        MessageAnswer::Yes) {
      ShellOpenFile(g_szProgramDir + kConverterHelpPage, u"");
    }
  } else if (result < -3) {
    SayText(LineOfText(VerifyText(kPrintFailedText), kPrintFailedLine), kPrintingCaption, MessageIcon::Error);
  } else if (result < 0) {
    Say(kLibraryBrokenText, kPrintingCaption, MessageIcon::Error);
  } else {
    // Where the document went: the printer chosen, or the default one when none was offered.
    SayPrintedTo(ToU16(chosenPrinter.isEmpty() ? defaultPrinter : chosenPrinter), this);
  }
  end(u"1.7");
}

void CPropertyEasyVerify::OnPrintInBrowser() {
  WriteAppLog(u"start CPropertyEasyVerify::OnPrintInBrowser 1.1 ");
  std::u16string address = FileText();
  if (address.rfind(u"file:///", 0) != 0 && address.rfind(u"http://", 0) != 0) {
    // A POSIX path brings its own leading "/".
    address = (address.rfind(u'/', 0) == 0 ? u"file://" : u"file:///") + address;
  }
  if (m_browser == nullptr) {
    m_browser = new SimpleBrowser();
    if (!m_browser->Create(m_browserPlace->geometry(), this)) {
      delete m_browser;
      m_browser = nullptr;
      WriteAppLog(u"end CPropertyEasyVerify::OnPrintInBrowser 1.2 ");
      return;
    }
  }
  m_browser->Navigate(address);
  m_browserPlace->hide();
  m_timerPrint.start(kBrowserPrintDelayMs, this);
  WriteAppLog(u"end CPropertyEasyVerify::OnPrintInBrowser 1.3 ");
}
