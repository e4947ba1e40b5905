// The dialog, shell and printing utilities: the print bridge against stub libraries, the
// signature-file choosers and the folder chooser answered by script, and opening with the
// desktop, which refuses programs and desktop entries.
#include <QApplication>
#include <QFile>
#include <QTest>
#include <filesystem>

#include "CurrentScreenTexts.h"
#include "DesktopOpener.h"
#include "FileChoosers.h"
#include "FrameFolders.h"
#include "LoadLanguageTexts.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "ScriptedDialogServices.h"
#include "SelectLanguage.h"
#include "ShellOpenFile.h"

namespace fs = std::filesystem;

namespace {

std::u16string U(const fs::path& path) { return ToU16(QString::fromStdString(path.string())); }

}  // namespace

// Qt Test runs the private slots by name: a slot ending in _data fills the table for the slot
// without that ending, so the two must be renamed together.
class UtilitiesTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this once, before the first init(), while the program folder may still point at
  // the texts. browseForFolder() needs them loaded.
  void initTestCase() {
    g_szProgramDir = U(fs::path(KZ4_TEXT_DAT).parent_path());
    LoadLanguageTexts();
    g_nLanguage = 2;
    SelectLanguage();
  }

  // Runs before every test function and again before each data row, so no library or file from one
  // row reaches the next.
  void init() {
    m_folders = std::make_unique<frametest::FrameFolders>();
    fs::create_directories(m_folders->program());
    g_szProgramDir = U(m_folders->program());
  }

  // Without this reset, the assignment in init() would build the new fixture before the old one's
  // destructor ran.
  void cleanup() { m_folders.reset(); }

  void print_data() {
    QTest::addColumn<QString>("library");  // stub copied in as the print library; empty: none
    QTest::addColumn<QString>("footer");
    QTest::addColumn<int>("result");
    QTest::newRow("no library") << QString() << "0" << -1;
    QTest::newRow("no entry") << KZ4_STUB_NO_ENTRY << "0" << -2;
    // An entry's negative answer comes back lowered by 3, which keeps it apart from the bridge's
    // own -1 (no library), -2 (no entry) and -3 (entry threw): -1 gives -4 and -20 gives -23. Zero
    // and positive answers pass unchanged.
    QTest::newRow("entry answers -1") << KZ4_STUB_ANSWERS << "-1" << -4;
    QTest::newRow("entry answers -20") << KZ4_STUB_ANSWERS << "-20" << -23;
    QTest::newRow("entry answers 0") << KZ4_STUB_ANSWERS << "0" << 0;
    QTest::newRow("entry answers 7") << KZ4_STUB_ANSWERS << "7" << 7;
    QTest::newRow("entry throws") << KZ4_STUB_THROWS << "0" << -3;
    QTest::newRow("not a library") << "" << "0" << -1;
  }

  void print() {
    QFETCH(QString, library);
    QFETCH(QString, footer);
    QFETCH(int, result);
    const fs::path target = m_folders->program() / kPrintLibraryName;
    // Two rows have an empty library column, and only the row's tag tells them apart. Both expect
    // -1, so if "not a library" were renamed here alone, it would still pass but test the missing
    // file again.
    if (!library.isEmpty()) {
      fs::copy_file(library.toStdString(), target);
    } else if (QString::fromLatin1(QTest::currentDataTag()) == QStringLiteral("not a library")) {
      frametest::WriteBytes(target, "not a shared library");
    }
    QCOMPARE(PrintSignedDocument(u"/tmp/umowa.pdf", ToU16(footer)), result);
  }

  // The library is looked for only in the program folder: a copy in the working folder or on
  // the library search path is not loaded.
  void printLibraryOnlyFromTheProgramFolder() {
    const fs::path elsewhere = m_folders->root() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(KZ4_STUB_ANSWERS, elsewhere / kPrintLibraryName);
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere);
    qputenv("LD_LIBRARY_PATH", elsewhere.string().c_str());
    const int result = PrintSignedDocument(u"/tmp/a.pdf", u"5");
    // The working folder and the variable belong to the whole process and are put back before the
    // first check, because a failing QCOMPARE returns at once and would leave them changed for
    // later tests.
    fs::current_path(before);
    qunsetenv("LD_LIBRARY_PATH");
    QCOMPARE(result, -1);
    fs::copy_file(KZ4_STUB_ANSWERS, m_folders->program() / kPrintLibraryName);
    // The same stub answers once it stands in the program folder, which shows that the -1 above
    // came from its place and not from a stub that cannot load.
    QCOMPARE(PrintSignedDocument(u"/tmp/a.pdf", u"5"), 5);
  }

  // The open chooser tells whether the chosen file opens and is not empty; an empty file gives
  // 0 with the path and name filled; a cancel leaves them as they were.
  void selectOpenFile() {
    const fs::path full = m_folders->root() / "podpis.xades";
    const fs::path empty = m_folders->root() / "pusty.xades";
    frametest::WriteBytes(full, "<a/>");
    frametest::WriteBytes(empty, "");
    ScriptedDialogServices dialogs;
    ScopedDialogServices installed(dialogs);
    dialogs.AddFileAnswer(U(full));
    dialogs.AddFileAnswer(U(empty));
    // No value stands for a cancelled dialog.
    dialogs.AddFileAnswer(std::nullopt);
    std::u16string path;
    std::u16string name;
    QCOMPARE(SelectOpenFile(path, name, u"", u"Wybierz plik"), 1);
    QVERIFY(path == U(full));
    QVERIFY(name == u"podpis.xades");
    QCOMPARE(SelectOpenFile(path, name, u"Text|*.txt|", u""), 0);
    QVERIFY(path == U(empty));
    QVERIFY(name == u"pusty.xades");
    // A cancel and an empty file both return 0, so the result alone does not tell them apart; here
    // the path simply keeps the second call's value.
    QCOMPARE(SelectOpenFile(path, name, u"", u""), 0);
    QVERIFY(path == U(empty));
    const auto asked = dialogs.AskedSoFar();
    QCOMPARE(asked.size(), size_t{3});
    QVERIFY(asked[0].kind == ScriptedDialogServices::Asked::Kind::OpenFile);
    QVERIFY(asked[0].file.caption == u"Wybierz plik");
    // The first call passed an empty filter and got the xades default; the second call's own
    // filter goes through as given.
    QVERIFY(asked[0].file.filter == u"xades(*.xades)|*.xades|*.*|*.*|");
    QVERIFY(asked[0].file.defaultExtension == u"xades");
    QVERIFY(asked[1].file.filter == u"Text|*.txt|");
  }

  void selectAndReadFile() {
    const fs::path certificate = m_folders->root() / "ca.cer";
    // The length is given because the last byte is zero, and a plain C string would end before it.
    frametest::WriteBytes(certificate, std::string("\x30\x82\x01\x00", 4));
    ScriptedDialogServices dialogs;
    ScopedDialogServices installed(dialogs);
    dialogs.AddFileAnswer(U(certificate));
    dialogs.AddFileAnswer(std::nullopt);
    std::vector<uint8_t> bytes;
    std::u16string path;
    std::u16string name;
    QCOMPARE(SelectAndReadFile(bytes, path, u"cer", u"Certificates|*.cer|", name), 1);
    QCOMPARE(bytes, (std::vector<uint8_t>{0x30, 0x82, 0x01, 0x00}));
    QVERIFY(name == u"ca.cer");
    QCOMPARE(SelectAndReadFile(bytes, path, u"", u"", name), 0);
    const auto asked = dialogs.AskedSoFar();
    QVERIFY(asked[0].file.defaultExtension == u"cer");
    QVERIFY(asked[1].file.defaultExtension == u"xades");
    QVERIFY(asked[1].file.filter == u"xades(*.xades)|*.xades|*.*|*.*|");
  }

  void saveChoosers() {
    const fs::path target = m_folders->root() / "wynik.xades";
    ScriptedDialogServices dialogs;
    ScopedDialogServices installed(dialogs);
    dialogs.AddFileAnswer(U(target));
    dialogs.AddFileAnswer(std::nullopt);
    dialogs.AddFileAnswer(U(target));
    std::u16string path = u"unchanged";
    QCOMPARE(SelectSaveXadesFile(u"umowa.pdf.xades", path), 1);
    QVERIFY(path == U(target));
    path = u"unchanged";
    QCOMPARE(SelectSaveXadesFile(u"umowa.pdf.xades", path), 0);
    QVERIFY(path == u"unchanged");
    QCOMPARE(SaveTextAsXades(&path, u"<Signature>ł</Signature>"), 1);
    // The exact comparison leaves no room for a byte-order mark or a trailing null; "ł" (U+0142)
    // must be written as the UTF-8 bytes C5 82.
    QCOMPARE(frametest::ReadBytes(target), std::string("<Signature>ł</Signature>"));
    QCOMPARE(SaveTextAsXades(nullptr, u"x"), 0);  // no answer left: cancelled
    const auto asked = dialogs.AskedSoFar();
    QVERIFY(asked[0].kind == ScriptedDialogServices::Asked::Kind::SaveFile);
    QVERIFY(asked[0].file.initialName == u"umowa.pdf.xades");
  }

  // A folder is given back; a cancel gives empty; a choice that is no folder shows the shared
  // error text and gives empty.
  void browseForFolder() {
    const fs::path file = m_folders->root() / "plik.txt";
    frametest::WriteBytes(file, "x");
    ScriptedDialogServices dialogs;
    ScopedDialogServices installed(dialogs);
    dialogs.AddFolderAnswer(U(m_folders->root()));
    dialogs.AddFolderAnswer(std::nullopt);
    dialogs.AddFolderAnswer(U(file));
    // An empty path that was chosen is not a cancel: it counts as no folder and brings up the
    // error message.
    dialogs.AddFolderAnswer(u"");
    QVERIFY(BrowseForFolder(u"Folder", nullptr) == U(m_folders->root()));
    QVERIFY(BrowseForFolder(u"Folder", nullptr).empty());
    QVERIFY(BrowseForFolder(u"Folder", nullptr).empty());
    QVERIFY(BrowseForFolder(u"Folder", nullptr).empty());
    const auto asked = dialogs.AskedSoFar();
    // Four folder requests and two messages, in order: folder, folder, folder, message, folder,
    // message. The messages therefore stand at 3 and 5.
    QCOMPARE(asked.size(), size_t{6});
    const std::u16string error = g_pScreenTexts[ScreenTextKind::CommonMessages][9].text;
    // Guards the comparisons below, which two empty texts would also satisfy if the language texts
    // had not been loaded.
    QVERIFY(!error.empty());
    for (size_t message : {size_t{3}, size_t{5}}) {
      QVERIFY(asked[message].kind == ScriptedDialogServices::Asked::Kind::Message);
      QVERIFY(asked[message].message.text == error);
      QVERIFY(asked[message].message.icon == MessageIcon::Error);
    }
    QVERIFY(asked[0].folder.title == u"Folder");
  }

  void shellOpen_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("opened");
    QTest::newRow("a PDF") << "umowa.pdf" << QByteArray("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n") << false << true;
    QTest::newRow("a text") << "notatka.txt" << QByteArray("tekst\n") << false << true;
    QTest::newRow("a signature") << "umowa.xades" << QByteArray("<?xml version=\"1.0\"?><a/>") << false << true;
    QTest::newRow("an executable bit") << "umowa.txt" << QByteArray("tekst\n") << true << false;
    // The literal is split after \x7f because "E" is a hexadecimal digit and would be read as part
    // of the escape. The name ends in .pdf, so only the content can lead to the refusal.
    QTest::newRow("an ELF program without the bit") << "faktura.pdf" << QByteArray("\x7f" "ELF\x02\x01\x01", 7) << false << false;
    QTest::newRow("a shell script without the bit") << "run.sh" << QByteArray("#!/bin/sh\necho x\n") << false << false;
    QTest::newRow("a desktop entry") << "start.desktop" << QByteArray("[Desktop Entry]\nExec=sh\n") << false << false;
    QTest::newRow("a desktop entry under another name") << "czytaj.txt" << QByteArray("[Desktop Entry]\nType=Application\nExec=sh\n") << false << false;
    QTest::newRow("a Windows program") << "setup.exe" << QByteArray("MZ\x90\x00", 4) << false << false;
  }

  void shellOpen() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, executable);
    QFETCH(bool, opened);
    const fs::path file = m_folders->root() / name.toStdString();
    frametest::WriteBytes(file, bytes.toStdString());
    if (executable) {
      fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
    }
    QStringList seen;
    // Records the path instead of starting a desktop program; the outcome callback is left
    // uncalled.
    InstallDesktopOpener([&seen](const QString& path, const OpenOutcome&) { seen << path; });
    const int result = ShellOpenFile(U(file), U(m_folders->root()));
    // A link to a refused file is refused too.
    const fs::path link = m_folders->root() / "link";
    // The link's own name has no extension, so nothing in it hints at what the target is.
    fs::create_symlink(file, link);
    const int linked = ShellOpenFile(U(link), u"");
    // The opener holds a reference to the local list, so it is taken out before any check can
    // return and destroy that list.
    InstallDesktopOpener({});
    QCOMPARE(result != 0, opened);
    QCOMPARE(linked != 0, opened);
    // An accepted file reaches the opener twice, directly and through the link; a refused one must
    // never reach it, whatever the call returned.
    QCOMPARE(seen.size(), opened ? 2 : 0);
    if (opened) {
      QCOMPARE(seen.first(), QString::fromStdString(file.string()));
    }
  }

 private:
  std::unique_ptr<frametest::FrameFolders> m_folders;
};

// The Q_OBJECT class is defined in a .cpp file, so the code moc generates for it has to be
// included here, after the class.
QTEST_MAIN(UtilitiesTest)
#include "UtilitiesTest.moc"
