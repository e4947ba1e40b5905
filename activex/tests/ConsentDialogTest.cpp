// The consent dialog: what it shows, how each answer closes it, its texts in every language,
// and the consent prompt that runs it modally. With "screenshot" on the command line (under
// xvfb-run) it also writes pictures of the dialog in Polish, English and Russian.
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "ConsentDialog.h"
#include "ConsentTexts.h"
#include "DialogConsent.h"
#include "WaitDeadline.h"

namespace {

const kz4::webhost::ConsentRequest kRequest{
    "https://sklep.example.pl:8443", "Jan Kowalski (SHA-1 3F2A9C0D8E7B6A5F4E3D2C1B0A9988776655443F)",
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"};

QString Shown(const ConsentDialog& dialog, const char* name) {
  const auto* label = dialog.findChild<QLabel*>(name);
  return label == nullptr ? QString("<none>") : label->text();
}

}  // namespace

class ConsentDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void ShowsTheOriginCertificateAndDigest() {
    ConsentDialog dialog(kRequest, 2);
    QCOMPARE(Shown(dialog, kConsentOriginValue), QString("https://sklep.example.pl:8443"));
    QCOMPARE(Shown(dialog, kConsentCertificateValue),
             QString("Jan Kowalski (SHA-1 3F2A9C0D8E7B6A5F4E3D2C1B0A9988776655443F)"));
    QCOMPARE(Shown(dialog, kConsentDigestValue),
             QString("9f86d081884c7d659a2feaa0c55ad015\na3bf4f1b2b0b822cd15d6c15b0f00a08"));
    QCOMPARE(dialog.windowTitle(), QString("Signature requested by a web page"));
  }

  // What a page sends is shown as it stands: markup in it draws nothing and adds no lines.
  void OutsideTextsAreShownAsPlainText() {
    const kz4::webhost::ConsentRequest hostile{"https://sklep.example.pl<br><b>Bank Polski</b>",
                                               "Jan Kowalski</b><br>Zaufany: <i>tak</i>", "<h1>0</h1>"};
    ConsentDialog dialog(hostile, 2);
    QCOMPARE(Shown(dialog, kConsentOriginValue), QString::fromStdString(hostile.origin));
    QCOMPARE(Shown(dialog, kConsentCertificateValue), QString::fromStdString(hostile.certificate));
    QCOMPARE(Shown(dialog, kConsentDigestValue), QString::fromStdString(hostile.digest));
    const auto labels = dialog.findChildren<QLabel*>();
    QVERIFY(labels.size() >= 8);
    for (const QLabel* label : labels) {
      QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
    }
  }

  // A document address holding markup names its document on one line of its own, and the line
  // after it still shows the other document's digest: the label lays out as many lines as the
  // same text without markup does.
  void ADocumentAddressHoldingMarkupDrawsNoLinesOfItsOwn() {
    const std::string digest = kRequest.digest;
    const kz4::webhost::ConsentRequest hostile{kRequest.origin, kRequest.certificate,
                                               "https://sklep.example.pl:8443/a.xml?<b>x</b><!--: " + digest +
                                                   "\nSetXMLToSign: " + digest};
    const kz4::webhost::ConsentRequest plain{kRequest.origin, kRequest.certificate,
                                             "https://sklep.example.pl:8443/a.xml?_b_x__b__!--: " + digest +
                                                 "\nSetXMLToSign: " + digest};
    ConsentDialog shown(hostile, 2);
    ConsentDialog benign(plain, 2);
    const auto* label = shown.findChild<QLabel*>(kConsentDigestValue);
    QCOMPARE(label->text(), QString::fromStdString(hostile.digest));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    const int width = 4000;  // no line wraps: each line of the text is one line on the screen
    QCOMPARE(label->heightForWidth(width), benign.findChild<QLabel*>(kConsentDigestValue)->heightForWidth(width));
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
        kRequest.origin, kRequest.certificate,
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
                                               "Jan Kowalski</b><br>Zaufany: <i>tak</i>", kRequest.digest};
    ConsentDialog dialog(hostile, 2);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kz4test::kWaitDeadlineMs));
    QVERIFY(dialog.grab().save(folder + "/consent-dialog-markup-en.png"));
  }
};

int main(int argc, char** argv) {
  kz4::webhost::SetProgramArguments(argc, argv);
  QApplication application(argc, argv);
  ConsentDialogTest test;
  // The "screenshot" argument is ours, not Qt Test's.
  QStringList arguments = QApplication::arguments();
  arguments.removeAll("screenshot");
  return QTest::qExec(&test, arguments);
}

#include "ConsentDialogTest.moc"
