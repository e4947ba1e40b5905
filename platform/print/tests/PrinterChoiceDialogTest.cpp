// The printer choice: the offered printers with the default chosen, the printer's place and
// kind, nothing to accept without printers, and Qt's print dialog texts in every language.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTranslator>

#include "PrintTestPrinters.h"
#include "PrintSystem.h"
#include "PrinterChoiceDialog.h"

namespace {

using kz4test::PrintTestPrinters;

// Finds a control by object name and type together; null when no child matches both.
template <typename T>
T* Child(const QWidget& dialog, const char* name) {
  return dialog.findChild<T*>(QString::fromLatin1(name));
}

TEST(PrinterChoiceDialogTest, OffersThePrintersWithTheGivenOneChosen) {
  const PrintTestPrinters printers({"Biuro", "Archiwum"}, "Archiwum");
  PrinterChoiceDialog dialog(kz4::print::PrinterNames(), kz4::print::DefaultPrinter(), nullptr);
  auto* list = Child<QComboBox>(dialog, kPrinterChoiceList);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(dialog.ChosenPrinter(), "Archiwum");
  EXPECT_EQ(Child<QLabel>(dialog, kPrinterChoiceModel)->text(), "PDF");
  // With the file back end a printer's location is its folder under the spool folder, so the
  // expected text is built from the same path.
  EXPECT_EQ(Child<QLabel>(dialog, kPrinterChoiceLocation)->text().toStdString(),
            (printers.spool() / "Archiwum").string());
  // Changing the index from code emits the same signal as a pick by the user, so the name and the
  // location must both follow to Biuro.
  list->setCurrentIndex(0);
  EXPECT_EQ(dialog.ChosenPrinter(), "Biuro");
  EXPECT_EQ(Child<QLabel>(dialog, kPrinterChoiceLocation)->text().toStdString(),
            (printers.spool() / "Biuro").string());
}

TEST(PrinterChoiceDialogTest, AnUnknownPreselectionChoosesTheFirstPrinter) {
  // The dialog shows the list it is given, so no printers file is needed; the detail labels may
  // hold anything here and are not checked.
  PrinterChoiceDialog dialog({"Biuro", "Archiwum"}, "Inna", nullptr);
  EXPECT_EQ(dialog.ChosenPrinter(), "Biuro");
}

TEST(PrinterChoiceDialogTest, NothingToAcceptWithoutPrinters) {
  PrinterChoiceDialog dialog({}, "", nullptr);
  auto* buttons = Child<QDialogButtonBox>(dialog, kPrinterChoiceButtons);
  ASSERT_NE(buttons, nullptr);
  // With no entry ChosenPrinter would be empty, so the accepting button has to be disabled.
  EXPECT_FALSE(buttons->button(QDialogButtonBox::Ok)->isEnabled());
}

TEST(PrinterChoiceDialogTest, TheTextsFollowQtsTranslations) {
  // Every text the dialog shows, as Qt's print dialog names it.
  const std::pair<const char*, const char*> texts[] = {
      {"QPrintDialog", "Print"},       {"QPrintDialog", "&Print"}, {"QPrintWidget", "Printer"},
      {"QPrintWidget", "&Name:"},      {"QPrintWidget", "Location:"}, {"QPrintWidget", "Type:"}};
  for (const char* language : {"pl", "ru", "fr", "de", "bg", "it", "es"}) {
    SCOPED_TRACE(language);
    QTranslator translator;
    // An assertion ends the whole test, so the first language whose Qt translation is not
    // installed stops the loop.
    ASSERT_TRUE(translator.load(QStringLiteral("qtbase_") + QLatin1String(language),
                                QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    for (const auto& [context, text] : texts) {
      SCOPED_TRACE(text);
      // For a pair the translation lacks, QCoreApplication::translate returns the English source
      // text, and the dialog would show it without any error. Asking the translator directly gives
      // an empty string instead, which exposes a mistyped context or text.
      EXPECT_FALSE(translator.translate(context, text).isEmpty());
    }
    QCoreApplication::installTranslator(&translator);
    PrinterChoiceDialog dialog({"Biuro"}, "Biuro", nullptr);
    // The dialog stored its texts while it was built, so the translator can go now; the checks
    // below ask it directly.
    QCoreApplication::removeTranslator(&translator);
    auto* buttons = Child<QDialogButtonBox>(dialog, kPrinterChoiceButtons);
    EXPECT_EQ(dialog.windowTitle(), translator.translate("QPrintDialog", "Print"));
    EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->text(), translator.translate("QPrintDialog", "&Print"));
    // The title check above would also pass if both sides were English; this one shows that the
    // language really changed.
    EXPECT_NE(dialog.windowTitle(), "Print");
  }
}

}  // namespace
