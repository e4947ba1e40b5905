#include "CPropertyAbout.h"

#include <QGridLayout>
#include <QLabel>

#include "NamedWidget.h"
#include "ProgramPictures.h"

namespace kz4::installtest {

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
  description->setText(QString::fromUtf8(
      "KZ4test kontroluję składniki niezbędne do prawidłowego działania programów wykorzystujących "
      "biblioteki stworzone przez firmę KZ4. Pozwala na ich zainstalowanie, odinstalowani i sprawdzenie "
      "poprawności."));
  auto* contact = new QLabel(this);
  contact->setWordWrap(true);
  contact->setText(QString::fromUtf8("Korvandel — pakiet podpisu elektronicznego XAdES.\n"
                                     "Pomoc: /usr/share/doc/korvandel"));
  auto* layout = new QGridLayout(this);
  layout->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
  layout->addWidget(version, 0, 1);
  layout->addWidget(description, 1, 1);
  layout->addWidget(contact, 2, 1);
  layout->setRowStretch(3, 1);
  layout->setColumnStretch(1, 1);
}

}  // namespace kz4::installtest
