/*
 * Sets up what the certificate screens' tests run on, then helps them act and check. OpenFixture
 * looks for the test PKI first, builds the folders, store and log over it, and only then has
 * UseLanguage switch the program's texts. The language lives in the program's globals, so it
 * outlasts the fixture that chose it. The other functions stand alone: they click, measure
 * captions, read bytes and CRLs, or look for windows left open.
 */
#include "CertificateScreens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <iterator>

#include "FolderStore.h"
#include "FrameLog.h"
#include "LanguageTextLists.h"
#include "LoadLanguageTexts.h"
#include "ProgramValues.h"
#include "SelectLanguage.h"
#include "TestEnv.h"
#include "Utf.h"

namespace frametest {

void UseLanguage(int language) {
  // The texts are loaded only while the table is empty; later calls just switch the language.
  if (g_pLanguageTexts.LanguageCount() == 0) {
    const std::u16string program = g_szProgramDir;
    // The program folder points at the folder of text.dat for the load alone; the caller's value
    // is put back right after.
    g_szProgramDir = kz4::text::ToUtf16(std::filesystem::path(KZ4_TEXT_DAT).parent_path().string());
    LoadLanguageTexts();
    g_szProgramDir = program;
  }
  g_nLanguage = language;
  // -1 is no language's number, so the last language differs from the new one even when the same
  // one is chosen again.
  g_nLastLanguage = -1;
  SelectLanguage();
}

int RecordingPageHost::ShowPage(int /*dialogId*/) { return -1; }

CertificateScreenFixture::CertificateScreenFixture(const std::filesystem::path& pki)
    : m_pki(pki), m_folders(std::make_unique<FrameFolders>()) {
  // m_store is declared after m_folders, so it is destroyed while the folders still exist.
  m_store = std::make_unique<kz4test::ChooserTestStore>(
      pki, kz4test::ChooserStoreLayout{{"signer", "tsa", "signer-expired"},
                                        {"signer", "tsa", "signer-expired"},
                                        {"intermediate"},
                                        {"root"}});
  kz4test::SwitchFrameLogOn();
}

std::string CertificateScreenFixture::LogText() const { return kz4test::FrameLogText(*m_folders); }

std::unique_ptr<CertificateScreenFixture> OpenFixture(int language) {
  const auto pki = kz4test::PkiDir();
  if (!pki) {
    return nullptr;
  }
  auto fixture = std::make_unique<CertificateScreenFixture>(*pki);
  UseLanguage(language);
  return fixture;
}

QString Q(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

void ClickCheck(QAbstractButton& button) {
  // The click lands 8 pixels from the left edge, on the box; the middle of a wide button can lie
  // beyond its caption, where a click does nothing.
  QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(8, button.height() / 2));
}

bool CaptionFits(const QAbstractButton& button) {
  if (button.text().isEmpty()) {
    return true;
  }
  // Box or bevel and the gap to the caption take at most this much beside the text.
  const int beside = qobject_cast<const QPushButton*>(&button) != nullptr ? 12 : 24;
  // In a button 100 pixels wide, a push button's caption may take 88 pixels and a check box's 76.
  return button.fontMetrics().horizontalAdvance(button.text()) + beside <= button.width();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that did not open yields no characters, so the result is an empty string and not an
  // error.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<std::vector<uint8_t>> CaStoreCrls() {
  std::vector<std::vector<uint8_t>> crls;
  const auto store = kz4::certstore::FolderStore::Open("CA");
  // A store that cannot be opened gives the same empty list as one without CRLs.
  if (store) {
    for (const auto& crl : store->Snapshot().Crls()) {
      crls.push_back(crl->Der());
    }
  }
  return crls;
}

bool NoWindowLeftOpen() {
  // The list also holds hidden windows, so visibility decides, not existence.
  for (const QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible()) {
      return false;
    }
  }
  return true;
}

QString ScreenshotFolder() { return QString::fromLocal8Bit(qgetenv("KZ4_CERTIFICATE_SCREENSHOTS")); }

}  // namespace frametest
