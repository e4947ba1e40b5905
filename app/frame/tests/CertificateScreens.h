// What the certificate screens' tests share: the language texts from the generated text.dat,
// the test's own user folders and store, a main-window stand-in that records page switches, and
// a certificate viewer that records what it was asked to show.
#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CertificateViewer.h"
#include "ChooserTestStore.h"
#include "FrameFolders.h"
#include "KorvandelApp.h"
#include "PageHost.h"
#include "ScriptedDialogServices.h"

namespace frametest {

// Loads text.dat once and makes the language current.
void UseLanguage(int language);

// The main window as the settings pages see it: switches are recorded, not made.
class RecordingPageHost final : public PageHost {
 public:
  int ShowPage(int dialogId) override;
  void ShowSettingsPage(int settingsPage) override { shownSettingsPages.push_back(settingsPage); }
  void SetNavigationEnabled(bool enabled) override { navigation = enabled; }
  bool NavigationEnabled() const override { return navigation; }
  void SetLanguageTexts() override {}
  CKorvandelApp& App() override { return app; }
  DialogServices& Dialogs() override { return dialogs; }

  CKorvandelApp app;
  ScriptedDialogServices dialogs;
  std::vector<int> shownSettingsPages;
  bool navigation = true;
};

class RecordingViewer final : public CertificateViewer {
 public:
  RecordingViewer() { SetCertificateViewer(this); }
  ~RecordingViewer() override { SetCertificateViewer(nullptr); }
  void Show(const std::u16string& path) override { shown.push_back(path); }
  std::vector<std::u16string> shown;
};

// Folders, store and log of one test: "MY" holds signer, tsa and signer-expired with their keys
// (so the signing list is signer, tsa), "CA" the intermediate, "ROOT" the root.
class CertificateScreenFixture {
 public:
  explicit CertificateScreenFixture(const std::filesystem::path& pki);

  const std::filesystem::path& Pki() const { return m_pki; }
  std::vector<uint8_t> Der(const std::string& name) const { return m_store->Der(name); }
  const kz4test::ChooserTestStore& Store() const { return *m_store; }
  FrameFolders& Folders() { return *m_folders; }
  std::string LogText() const;

 private:
  std::filesystem::path m_pki;
  std::unique_ptr<FrameFolders> m_folders;
  std::unique_ptr<kz4test::ChooserTestStore> m_store;
};

// The fixture of one test with the language made current; null when the test PKI was not made.
std::unique_ptr<CertificateScreenFixture> OpenFixture(int language);

// Opens the fixture of a screen test in that language into `fixture`: skips the test when the
// test PKI was not made, fails it when the store could not be filled.
#define KZ4_OPEN_SCREEN_FIXTURE(fixture, language)                             \
  do {                                                                         \
    (fixture) = frametest::OpenFixture(language);                              \
    if (!(fixture)) {                                                          \
      QSKIP("test PKI not made (KZ4_TEST_ENV)");                               \
    }                                                                          \
    QVERIFY2((fixture)->Store().Ok(), (fixture)->Store().Error().c_str());     \
  } while (false)

QString Q(std::u16string_view text);

// The child of that object name.
template <class T>
T* Child(QWidget* parent, const char* name) {
  return parent->findChild<T*>(QString::fromLatin1(name));
}

// A mouse click on a check box or radio button where its box is drawn.
void ClickCheck(QAbstractButton& button);

// True when the button's caption fits it whole.
bool CaptionFits(const QAbstractButton& button);

// The whole file as bytes in a string (empty when it cannot be read).
std::string ReadFile(const std::filesystem::path& path);
std::vector<uint8_t> Bytes(const std::string& text);
// The DER of every CRL in the current user's "CA" store.
std::vector<std::vector<uint8_t>> CaStoreCrls();

// True when no top-level window is visible, as every test leaves things.
bool NoWindowLeftOpen();

// The screenshot folder, empty when pictures are not taken (outside xvfb-run).
QString ScreenshotFolder();

}  // namespace frametest
