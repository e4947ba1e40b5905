// The consent dialog: what it shows, how each answer closes it, its texts in every language,
// and the consent prompt that runs it modally. With "screenshot" on the command line (under
// xvfb-run) it also writes pictures of the dialog in Polish, English and Russian; with "screens"
// pictures of the whole screen with the dialog on it, for 1, 4 and 300 documents, named by the
// screen's size.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

#include "ConsentDialog.h"
#include "ConsentTexts.h"
#include "DialogConsent.h"
#include "DocumentList.h"
#include "ElidedLabel.h"
#include "ShownText.h"
#include "WaitDeadline.h"

namespace {

const kz4::webhost::ConsentRequest kRequest{"https://sklep.example.pl:8443", "Jan Kowalski",
                                            "3F2A9C0D8E7B6A5F4E3D2C1B0A9988776655443F",
                                            "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"};

// What a child shows: a label's text, the certificate's whole name, the list's entries.
QString Shown(const ConsentDialog& dialog, const char* name) {
  if (const auto* list = dialog.findChild<DocumentList*>(name)) {
    return list->toPlainText();
  }
  if (const auto* elided = dialog.findChild<ElidedLabel*>(name)) {
    return elided->FullText();
  }
  const auto* label = dialog.findChild<QLabel*>(name);
  return label == nullptr ? QString("<none>") : label->text();
}

// A request over `count` documents of the shop, the first with a query of `query` characters.
kz4::webhost::ConsentRequest Documents(int count, int query = 0) {
  kz4::webhost::ConsentRequest request = kRequest;
  if (count == 1) {
    return request;
  }
  request.digest.clear();
  for (int k = 1; k <= count; ++k) {
    std::string address = "https://sklep.example.pl:8443/dokumenty/umowa-" + std::to_string(k) + ".xml";
    if (k == 1 && query > 0) {
      address += "?" + std::string(static_cast<size_t>(query), 'q');
    }
    request.digest += (k == 1 ? "" : "\n") + address + ": " + kRequest.digest;
  }
  return request;
}

// Whether the child lies wholly on the dialog's screen's free area.
bool OnScreen(const QWidget& child) {
  const QRect global(child.mapToGlobal(QPoint(0, 0)), child.size());
  return child.isVisible() && child.screen()->availableGeometry().contains(global);
}

}  // namespace

class ConsentDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void ShowsTheOriginCertificateAndDigest() {
    ConsentDialog dialog(kRequest, 2);
    QCOMPARE(Shown(dialog, kConsentOriginValue), QString("https://sklep.example.pl:8443"));
    QCOMPARE(Shown(dialog, kConsentCertificateValue), QString("Jan Kowalski"));
    QCOMPARE(Shown(dialog, kConsentThumbprintValue), QString("SHA-1 3F2A9C0D8E7B6A5F4E3D2C1B0A9988776655443F"));
    QCOMPARE(Shown(dialog, kConsentDocumentCount), QString("Documents to be signed: 1"));
    QCOMPARE(Shown(dialog, kConsentDigestValue),
             QString("9f86d081884c7d659a2feaa0c55ad015\na3bf4f1b2b0b822cd15d6c15b0f00a08"));
    QCOMPARE(dialog.windowTitle(), QString("Signature requested by a web page"));
  }

  // What a page sends is shown as it stands: markup in it draws nothing and adds no lines.
  void OutsideTextsAreShownAsPlainText() {
    const kz4::webhost::ConsentRequest hostile{"https://sklep.example.pl<br><b>Bank Polski</b>",
                                               "Jan Kowalski</b><br>Zaufany: <i>tak</i>", kRequest.thumbprint,
                                               "<h1>0</h1>"};
    ConsentDialog dialog(hostile, 2);
    QCOMPARE(Shown(dialog, kConsentOriginValue), QString::fromStdString(hostile.origin));
    QCOMPARE(Shown(dialog, kConsentCertificateValue), QString::fromStdString(hostile.certificateName));
    QCOMPARE(Shown(dialog, kConsentDigestValue), QString::fromStdString(hostile.digest));
    const auto labels = dialog.findChildren<QLabel*>();
    QVERIFY(labels.size() >= 9);
    const auto* list = dialog.findChild<DocumentList*>(kConsentDigestValue);
    QVERIFY(!list->acceptRichText());
    QCOMPARE(list->document()->blockCount(), 1);
    for (const QLabel* label : labels) {
      QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
    }
  }

  // A document address holding markup names its document on one line of its own, and the line
  // after it still shows the other document's digest: the label lays out as many lines as the
  // same text without markup does.
  void ADocumentAddressHoldingMarkupDrawsNoLinesOfItsOwn() {
    const std::string digest = kRequest.digest;
    const kz4::webhost::ConsentRequest hostile{kRequest.origin, kRequest.certificateName, kRequest.thumbprint,
                                               "https://sklep.example.pl:8443/a.xml?<b>x</b><!--: " + digest +
                                                   "\nSetXMLToSign: " + digest};
    const kz4::webhost::ConsentRequest plain{kRequest.origin, kRequest.certificateName, kRequest.thumbprint,
                                             "https://sklep.example.pl:8443/a.xml?_b_x__b__!--: " + digest +
                                                 "\nSetXMLToSign: " + digest};
    ConsentDialog shown(hostile, 2);
    ConsentDialog benign(plain, 2);
    const auto* list = shown.findChild<DocumentList*>(kConsentDigestValue);
    QCOMPARE(list->toPlainText(), QString::fromStdString(hostile.digest));
    QCOMPARE(list->document()->blockCount(), 2);
    const int width = 4000;  // no line wraps: each line of the text is one line on the screen
    QCOMPARE(list->heightForWidth(width), benign.findChild<DocumentList*>(kConsentDigestValue)->heightForWidth(width));
  }

  // Every document a signature covers stands in the list, one entry each, under their number;
  // the list asks for every entry's room where the screen has it and scrolls where it has not,
  // and the whole dialog with both answers stays on the screen (the offscreen screen is 800x600).
  void EveryDocumentIsListedUnderTheirNumberAndTheAnswersStayOnScreen_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("query");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("one document") << 1 << 0 << false;
    QTest::newRow("four, the first with a 300-character query") << 4 << 300 << false;
    QTest::newRow("three hundred") << 300 << 0 << true;
  }

  void EveryDocumentIsListedUnderTheirNumberAndTheAnswersStayOnScreen() {
    QFETCH(int, count);
    QFETCH(int, query);
    QFETCH(bool, scrolls);
    const kz4::webhost::ConsentRequest request = Documents(count, query);
    for (const int language : {0, 1, 2}) {
      ConsentDialog dialog(request, language);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
      const auto* list = dialog.findChild<DocumentList*>(kConsentDigestValue);
      const QString expected = count == 1 ? QString::fromStdString(request.digest.substr(0, 32) + "\n" +
                                                                   request.digest.substr(32))
                                          : QString::fromStdString(request.digest);
      QCOMPARE(list->toPlainText(), expected);
      QCOMPARE(list->document()->blockCount(), count);
      QCOMPARE(list->isReadOnly(), true);
      const auto& texts = kz4::webhost::ConsentTexts(language);
      QCOMPARE(Shown(dialog, kConsentDocumentCount),
               QString::fromUtf8(texts[kConsentCountEntry].data(), static_cast<qsizetype>(texts[kConsentCountEntry].size()))
                   .arg(count));
      QVERIFY(dialog.FitsScreen());
      QVERIFY(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
      for (const char* name : {kConsentAllowButton, kConsentRefuseButton}) {
        QVERIFY2(OnScreen(*dialog.findChild<QPushButton*>(name)), name);
      }
      QVERIFY(OnScreen(*dialog.findChild<QLabel*>(kConsentDocumentCount)));
      // Where the screen holds every entry, none is hidden behind a scroll; where it does not,
      // the list scrolls to the last one.
      QScrollBar* bar = list->verticalScrollBar();
      QCOMPARE(bar->maximum() > 0, scrolls);
      if (scrolls) {
        bar->setValue(bar->maximum());
        const QTextBlock last = list->document()->lastBlock();
        QVERIFY(last.text().startsWith(QString("https://sklep.example.pl:8443/dokumenty/umowa-%1.xml").arg(count)));
        const QRectF drawn = list->document()->documentLayout()->blockBoundingRect(last);
        QVERIFY(drawn.bottom() - bar->value() <= list->viewport()->height() + 1);
      }
    }
  }

  // The certificate's name reads as it is stored, on one line: characters that would turn it
  // around or start another line are shown escaped, a long name is elided, and the thumbprint
  // stays in view below it.
  void TheCertificateLineShowsWhatItSays_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain, in Polish") << QString("Zażółć Gęślą") << QString("Zażółć Gęślą");
    QTest::newRow("in Russian") << QString("Иван Петров") << QString("Иван Петров");
    QTest::newRow("right-to-left override") << QString("Jan \u202EPDF.exe") << QString("Jan %E2%80%AEPDF.exe");
    QTest::newRow("left-to-right isolate") << QString("Jan \u2066Kowalski\u2069")
                                           << QString("Jan %E2%81%A6Kowalski%E2%81%A9");
    QTest::newRow("line break and a forged digest line")
        << QString("Jan\nDocument digest (SHA-256): 000") << QString("Jan%0ADocument digest (SHA-256): 000");
    QTest::newRow("carriage return and tab") << QString("Jan\r\tK") << QString("Jan%0D%09K");
    QTest::newRow("line separator") << QString("Jan\u2028Nowak") << QString("Jan%E2%80%A8Nowak");
    QTest::newRow("paragraph separator") << QString("Jan\u2029Nowak") << QString("Jan%E2%80%A9Nowak");
    QTest::newRow("zero-width joiner and a C1 control") << QString("A\u200DB\u0085C")
                                                        << QString("A%E2%80%8DB%C2%85C");
  }

  void TheCertificateLineShowsWhatItSays() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    kz4::webhost::ConsentRequest request = kRequest;
    request.certificateName = name.toStdString();
    QCOMPARE(QString::fromStdString(kz4::webhost::PrintableName(request.certificateName)), shown);
    ConsentDialog dialog(request, 2);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
    const auto* label = dialog.findChild<ElidedLabel*>(kConsentCertificateValue);
    QCOMPARE(label->FullText(), shown);
    QCOMPARE(label->text(), shown);
    QVERIFY(!label->text().contains(QChar('\n')));
    QCOMPARE(Shown(dialog, kConsentThumbprintValue), "SHA-1 " + QString::fromStdString(kRequest.thumbprint));
    QVERIFY(OnScreen(*dialog.findChild<QLabel*>(kConsentThumbprintValue)));
  }

  // A name of 10,000 characters is elided to the dialog's width; the dialog stays on the screen
  // and the thumbprint in view.
  void ALongCertificateNameIsElidedAndTheThumbprintStaysInView() {
    kz4::webhost::ConsentRequest request = kRequest;
    request.certificateName = std::string(10000, 'W');
    ConsentDialog dialog(request, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
    const auto* label = dialog.findChild<ElidedLabel*>(kConsentCertificateValue);
    QCOMPARE(label->FullText().size(), 10000);
    QVERIFY(label->text().contains(QChar(0x2026)));
    QVERIFY(label->text().size() < 200);
    QVERIFY(label->geometry().right() <= dialog.width());
    QVERIFY(dialog.screen()->availableGeometry().contains(dialog.frameGeometry()));
    const auto* thumbprint = dialog.findChild<QLabel*>(kConsentThumbprintValue);
    QVERIFY(OnScreen(*thumbprint));
    QVERIFY(QFontMetrics(thumbprint->font()).horizontalAdvance(thumbprint->text()) <= thumbprint->width());
  }

  void EachAnswerClosesTheDialogItsWay_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");
    QTest::newRow("allow") << "allow" << int(QDialog::Accepted);
    QTest::newRow("refuse") << "refuse" << int(QDialog::Rejected);
    QTest::newRow("escape") << "escape" << int(QDialog::Rejected);
    QTest::newRow("enter") << "enter" << int(QDialog::Rejected);
  }

  void EachAnswerClosesTheDialogItsWay() {
    QFETCH(QString, action);
    QFETCH(int, expected);
    ConsentDialog dialog(kRequest, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
    if (action == "allow") {
      QTest::mouseClick(dialog.findChild<QPushButton*>(kConsentAllowButton), Qt::LeftButton);
    } else if (action == "refuse") {
      QTest::mouseClick(dialog.findChild<QPushButton*>(kConsentRefuseButton), Qt::LeftButton);
    } else if (action == "escape") {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      QTest::keyClick(&dialog, Qt::Key_Return);
    }
    QCOMPARE(dialog.result(), expected);
    QVERIFY(!dialog.isVisible());
  }

  void TextsOfEveryLanguageAreThereAndFit() {
    for (int language = 0; language < 8; ++language) {
      const auto& texts = kz4::webhost::ConsentTexts(language);
      for (const std::string_view text : texts) {
        QVERIFY2(!text.empty(), qPrintable(QString("language %1").arg(language)));
      }
      if (language > 0) {
        QVERIFY(texts != kz4::webhost::ConsentTexts(0));
      }
      ConsentDialog dialog(kRequest, language);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
      for (const char* name : {kConsentAllowButton, kConsentRefuseButton}) {
        const auto* button = dialog.findChild<QPushButton*>(name);
        QVERIFY(QFontMetrics(button->font()).horizontalAdvance(button->text()) < button->width());
      }
      for (const auto* label : dialog.findChildren<QLabel*>()) {
        QVERIFY2(!label->text().isEmpty(), qPrintable(label->objectName()));
        QVERIFY2(label->geometry().right() <= dialog.width(), qPrintable(label->objectName()));
      }
      QCOMPARE(dialog.findChild<QPushButton*>(kConsentAllowButton)->text(),
               QString::fromUtf8(texts[kConsentAllowEntry].data(), static_cast<qsizetype>(texts[kConsentAllowEntry].size())));
    }
    QCOMPARE(QString::fromUtf8(kz4::webhost::ConsentTexts(0)[kConsentRefuseEntry].data()), QString("Odmów"));
    QVERIFY(kz4::webhost::ConsentTexts(99) == kz4::webhost::ConsentTexts(0));
  }

  void PromptRunsTheDialogModallyAndReportsTheAnswer() {
    for (const bool allow : {true, false}) {
      QTimer::singleShot(0, [allow] {
        auto* dialog = dynamic_cast<ConsentDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        QCOMPARE(Shown(*dialog, kConsentOriginValue), QString("https://sklep.example.pl:8443"));
        dialog->findChild<QPushButton*>(allow ? kConsentAllowButton : kConsentRefuseButton)->click();
      });
      kz4::webhost::DialogConsent prompt;
      QCOMPARE(prompt.Ask(kRequest), allow);
    }
  }

  void Screenshots() {
    const QString folder = qEnvironmentVariable("KZ4_WEB_SCREENSHOTS");
    if (!QCoreApplication::arguments().contains("screenshot") || folder.isEmpty()) {
      QSKIP("pictures are taken only by the screenshot run");
    }
    QDir().mkpath(folder);
    for (const auto& [language, code] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      ConsentDialog dialog(kRequest, language);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
      QVERIFY(dialog.grab().save(folder + "/consent-dialog-" + code + ".png"));
    }
    // A signature over several documents: one line each, named by where it came from.
    const kz4::webhost::ConsentRequest several{
        kRequest.origin, kRequest.certificateName, kRequest.thumbprint,
        "SetXMLToSign: " + kRequest.digest +
            "\nhttps://sklep.example.pl:8443/dokumenty/zalacznik-nr-2.pdf: "
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"};
    for (const auto& [language, code] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      ConsentDialog dialog(several, language);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
      QVERIFY(dialog.grab().save(folder + "/consent-dialog-documents-" + code + ".png"));
    }
    // Markup a page sends stays text on the screen.
    const kz4::webhost::ConsentRequest hostile{"https://sklep.example.pl<br><b>Bank Polski</b>",
                                               "Jan Kowalski</b><br>Zaufany: <i>tak</i>", kRequest.thumbprint,
                                               kRequest.digest};
    ConsentDialog dialog(hostile, 2);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
    QVERIFY(dialog.grab().save(folder + "/consent-dialog-markup-en.png"));
    // A certificate name that would turn the line around, break it, and push the thumbprint out.
    kz4::webhost::ConsentRequest named = kRequest;
    named.certificateName = "Jan \u202Efdp.exe\nDocument digest (SHA-256): 000\u2028" + std::string(10000, 'W');
    for (const auto& [language, code] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
      ConsentDialog shown(named, language);
      shown.show();
      QVERIFY(QTest::qWaitForWindowExposed(&shown, kz4test::kWaitDeadlineMs));
      QVERIFY(shown.grab().save(folder + "/consent-dialog-certificate-name-" + code + ".png"));
    }
  }

  // The whole screen with the dialog on it, for 1, 4 (the first with a long address) and 300
  // documents: the screen's size, set by the run, names the pictures.
  void ScreenPictures() {
    const QString folder = qEnvironmentVariable("KZ4_WEB_SCREENSHOTS");
    if (!QCoreApplication::arguments().contains("screens") || folder.isEmpty()) {
      QSKIP("screen pictures are taken only by the screen runs");
    }
    QDir().mkpath(folder);
    const QSize size = QGuiApplication::primaryScreen()->size();
    for (const int count : {1, 4, 300}) {
      for (const auto& [language, code] : {std::pair{0, "pl"}, std::pair{2, "en"}, std::pair{1, "ru"}}) {
        ConsentDialog dialog(Documents(count, count == 4 ? 300 : 0), language);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
        QVERIFY(OnScreen(*dialog.findChild<QPushButton*>(kConsentAllowButton)));
        QVERIFY(OnScreen(*dialog.findChild<QPushButton*>(kConsentRefuseButton)));
        // Paint now and let the X server carry out every drawing request before its screen is
        // grabbed.
        dialog.repaint();
        QGuiApplication::sync();
        const QString name = QString("%1/consent-screen-%2x%3-%4-%5.png")
                                 .arg(folder)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(count)
                                 .arg(QLatin1String(code));
        QVERIFY(dialog.screen()->grabWindow(0).save(name));
      }
    }
  }
};

int main(int argc, char** argv) {
  kz4::webhost::SetProgramArguments(argc, argv);
  QApplication application(argc, argv);
  ConsentDialogTest test;
  // The "screenshot" and "screens" arguments are ours, not Qt Test's.
  QStringList arguments = QApplication::arguments();
  arguments.removeAll("screenshot");
  arguments.removeAll("screens");
  return QTest::qExec(&test, arguments);
}

#include "ConsentDialogTest.moc"
