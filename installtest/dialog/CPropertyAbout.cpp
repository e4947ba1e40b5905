/*
 * Lays out the about page, a picture beside three stacked labels, and works out which help page
 * the contact label names. The texts are read once, when the page is built, so they must be loaded
 * before.
 */
#include "CPropertyAbout.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>

#include "InstallTexts.h"
#include "LocaleLanguage.h"
#include "NamedWidget.h"
#include "ProgramPictures.h"

namespace kz4::installtest {

QString CPropertyAbout::HelpPage() {
  // The help is written in Polish, Russian and English; other languages read the English one.
  const std::string_view code = LanguageCode(InstallTextsLanguage());
  // Both accepted codes have two letters, hence the fixed length, as a string view need not end
  // with a null. "ru" picks the page ending in "-ru.html", while "de" falls back to "-en.html".
  const QString language = code == "pl" || code == "ru" ? QString::fromLatin1(code.data(), 2) : QStringLiteral("en");
  return QCoreApplication::applicationDirPath() + QStringLiteral("/help/korvandel-") + language +
         QStringLiteral(".html#installation-check");
}

CPropertyAbout::CPropertyAbout(QWidget* parent) : QWidget(parent) {
  auto* picture = new QLabel(this);
  picture->setPixmap(AboutPicture(QSize(64, 64)));
  auto* version = MakeNamed<QLabel>(kAboutVersionName, this);
  version->setText(QStringLiteral("KZ4Test v1.10"));
  QFont bold = version->font();
  bold.setBold(true);
  version->setFont(bold);
  auto* description = MakeNamed<QLabel>(kAboutDescriptionName, this);
  description->setWordWrap(true);
  description->setText(LabelText(kTextAboutDescription));
  auto* contact = new QLabel(this);
  contact->setWordWrap(true);
  // The help the package installs beside the checker, at its section on the checker.
  contact->setObjectName(QString::fromLatin1(kAboutContactName));
  // The text is stored with CR LF line ends; the label gets plain LF.
  contact->setText(QString::fromStdString(InstallTextWith(kTextAboutContact, {HelpPage().toStdString()}))
                       .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  auto* layout = new QGridLayout(this);
  // The picture spans the version and description rows. Row 3 holds nothing and takes the spare
  // height, which keeps the labels together at the top.
  layout->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(version, 0, 1);
  layout->addWidget(description, 1, 1);
  layout->addWidget(contact, 2, 1);
  layout->setRowStretch(3, 1);
  layout->setColumnStretch(1, 1);
}

}  // namespace kz4::installtest
