// The program's look: one font family in the main window, its pages, the dialogs and the menus;
// the main window on screen at any scale (run by ctest also at QT_SCALE_FACTOR=2 on a screen of
// 1280 by 1024). The application is made as the program makes it. Run with the argument
// "screenshot" under xvfb-run, it writes pictures of the main window and of the whole screen in
// Polish, English and Russian into the folder KZ4_FRAME_SCREENSHOTS names.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFontInfo>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <memory>

#include "BuiltTexts.h"
#include "CAboutDlg.h"
#include "CDialogLanguage.h"
#include "CDialogSelectCert.h"
#include "CKorvandelDlg.h"
#include "FrameFolders.h"
#include "KorvandelApp.h"
#include "LoadLanguageTexts.h"
#include "MainWindowLayout.h"
#include "PageIds.h"
#include "PageRegistry.h"
#include "ProgramLook.h"
#include "ProgramPages.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "SelectLanguage.h"
#include "WaitDeadline.h"

namespace {

void MakeCurrent(int language) {
  g_nLanguage = language;
  SelectLanguage();
}

// Every widget of the window (itself included) whose font is not drawn in the program family.
QStringList OtherFamilies(QWidget* window) {
  QStringList others;
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (const QWidget* widget : widgets) {
    const QString family = QFontInfo(widget->font()).family();
    if (family != QLatin1String(kProgramFontFamily)) {
      others << QStringLiteral("%1 (%2): %3")
                    .arg(widget->objectName(), QLatin1String(widget->metaObject()->className()), family);
    }
  }
  return others;
}
}  // namespace

class ProgramLookTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QCOMPARE(frametest::LoadBuiltLanguageTexts(), 8);
    RegisterProgramPages(m_registry);
  }

  void init() {
    m_folders = std::make_unique<frametest::FrameFolders>();
    g_szProgramDir = frametest::BuiltProgramFolder();
    m_app = std::make_unique<CKorvandelApp>();
    g_nLastLanguage = -1;
    MakeCurrent(0);
  }

  void cleanup() {
    m_app.reset();
    m_folders.reset();
  }

  // The main window with every section's page, its menu and the program's dialogs and Qt's
  // boxes and file chooser all draw in one family.
  void oneFontFamily() {
    CKorvandelDlg window(*m_app, m_registry, std::u16string(), 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kz4test::kWaitDeadlineMs));
    QTRY_COMPARE_WITH_TIMEOUT(window.CurrentPageId(), kPageEasy, kz4test::kWaitDeadlineMs);
    for (int section = 1; section < kSectionCount; ++section) {
      QTest::mouseClick(&window, Qt::LeftButton, {}, window.SectionRect(static_cast<Section>(section)).center());
    }
    QCOMPARE(window.PageCount(), 5);
    QVERIFY(window.PageById(kPageConfSign) != nullptr);
    QStringList others = OtherFamilies(&window);
    others += OtherFamilies(window.WindowMenu());
    CAboutDlg about;
    CDialogLanguage language;
    CDialogSelectCert chooser;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Korvandel"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No);
    QFileDialog files;
    files.setOption(QFileDialog::DontUseNativeDialog);
    for (QWidget* dialog : std::initializer_list<QWidget*>{&about, &language, &chooser, &box, &files}) {
      others += OtherFamilies(dialog);
    }
    QVERIFY2(others.isEmpty(), qPrintable(others.join(QLatin1Char('\n'))));
    // The section captions are the family's condensed form.
    const QFont caption = window.findChild<QWidget*>(QStringLiteral("sectionCaption0"))->font();
    QVERIFY(caption.stretch() < 100);
    window.close();
  }

  void shrinkToFit_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<double>("shrink");
    QTest::newRow("1280x1024 at 2") << QSize(1280, 1024) << 2.0 << (1024.0 - 48) / 650 / 2;
    QTest::newRow("1280x1024 at 1") << QSize(1280, 1024) << 1.0 << 1.0;
    QTest::newRow("1024x768 at 1") << QSize(1024, 768) << 1.0 << 1.0;
    QTest::newRow("3840x2160 at 2") << QSize(3840, 2160) << 2.0 << 1.0;
    QTest::newRow("2560x1440 at 3, width and height short") << QSize(2560, 1440) << 3.0 << (1440.0 - 48) / 650 / 3;
    QTest::newRow("1000x2000 at 2, width short") << QSize(1000, 2000) << 2.0 << (1000.0 - 16) / 775 / 2;
    QTest::newRow("no screen known") << QSize(0, 0) << 2.0 << 1.0;
  }

  // How far the scale must come down for the main window to fit, with room for a frame.
  void shrinkToFit() {
    QFETCH(QSize, available);
    QFETCH(double, ratio);
    QFETCH(double, shrink);
    const double got = ShrinkToFit(layout::kWindowSize, available, ratio);
    QVERIFY2(qAbs(got - shrink) < 1e-9, qPrintable(QString::number(got)));
    if (got < 1.0) {
      const QSize fitted = layout::kWindowSize * (ratio * got);
      QVERIFY(fitted.width() <= available.width() && fitted.height() <= available.height());
    }
  }

  // At whatever scale the test runs (ctest runs it also at 2 on 1280 by 1024), the main window
  // with its frame lies on the screen, and the scale the user asked for is given back to the
  // programs Korvandel starts.
  void mainWindowOnScreen() {
    CKorvandelDlg window(*m_app, m_registry, std::u16string(), 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window, kz4test::kWaitDeadlineMs));
    const QScreen* screen = window.screen();
    const QRect frame = window.frameGeometry();
    QVERIFY2(screen->geometry().contains(frame),
             qPrintable(QStringLiteral("window %1,%2 %3x%4 on a screen of %5x%6 at %7")
                            .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                            .arg(screen->geometry().width()).arg(screen->geometry().height())
                            .arg(screen->devicePixelRatio())));
    QCOMPARE(window.size(), layout::kWindowSize);
    const QByteArray asked = qgetenv("KZ4_ASKED_SCALE");
    if (!asked.isEmpty()) {
      QCOMPARE(qgetenv("QT_SCALE_FACTOR"), asked);
      // Without the lower scale the window would not have fitted.
      QVERIFY(layout::kWindowSize.height() * asked.toDouble() > screen->geometry().height() * screen->devicePixelRatio());
    }
    window.close();
  }

  void screenshot() {
    const QByteArray folder = qgetenv("KZ4_FRAME_SCREENSHOTS");
    if (folder.isEmpty()) {
      QSKIP("pictures are taken only under xvfb-run (KZ4_FRAME_SCREENSHOTS)");
    }
    QVERIFY(QDir().mkpath(QString::fromLocal8Bit(folder)));
    const QString suffix = QString::fromLocal8Bit(qgetenv("KZ4_SHOT_SUFFIX"));
    for (const auto& [language, name] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      MakeCurrent(language);
      CKorvandelDlg window(*m_app, m_registry, std::u16string(), 0);
      window.show();
      QVERIFY(QTest::qWaitForWindowExposed(&window, kz4test::kWaitDeadlineMs));
      QTRY_COMPARE_WITH_TIMEOUT(window.CurrentPageId(), kPageEasy, kz4test::kWaitDeadlineMs);
      QTest::mouseClick(&window, Qt::LeftButton, {}, window.SectionRect(Section::Settings).center());
      // Paint now and let the X server carry out every drawing request before its screen is
      // grabbed.
      window.repaint();
      QGuiApplication::sync();
      const QString base = QString::fromLocal8Bit(folder) + QStringLiteral("/main-window-settings%1-%2").arg(suffix, QLatin1String(name));
      QVERIFY(window.grab().save(base + QStringLiteral(".png")));
      QVERIFY(window.screen()->grabWindow(0).save(base + QStringLiteral("-screen.png")));
      window.close();
    }
  }

 private:
  PageRegistry m_registry;
  std::unique_ptr<frametest::FrameFolders> m_folders;
  std::unique_ptr<CKorvandelApp> m_app;
};

int main(int argc, char** argv) {
  const std::unique_ptr<QApplication> application = MakeProgramApplication(argc, argv);
  ProgramLookTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ProgramLookTest.moc"
