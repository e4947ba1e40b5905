/*
 * Shows one label whose text joins a header entry in the current language with the path handed
 * over, if there is one. Construction, hand-off and showing all rebuild it through
 * SetLanguageTexts. The stored path therefore survives a language change.
 */
#include "PlaceholderPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "CurrentScreenTexts.h"
#include "ProgramLook.h"
#include "QtText.h"

QLabel* MakePlaceholderText(QWidget* parent) {
  auto* text = new QLabel(parent);
  text->setObjectName(QString::fromLatin1(kPlaceholderTextName));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  QFont font(QString::fromLatin1(kProgramFontFamily));
  font.setPixelSize(16);
  text->setFont(font);
  text->setStyleSheet(QStringLiteral("color: rgb(128, 128, 128)"));
  return text;
}

PlaceholderPage::PlaceholderPage(QWidget* parent, int headerEntry) : KorvandelPage(parent), m_headerEntry(headerEntry) {
  setAutoFillBackground(true);
  QPalette ground = palette();
  ground.setColor(QPalette::Window, Qt::white);
  setPalette(ground);
  auto* column = new QVBoxLayout(this);
  m_text = MakePlaceholderText(this);
  column->addWidget(m_text);
  // Must come after m_text is made, because SetLanguageTexts uses it without a null check.
  SetLanguageTexts();
}

void PlaceholderPage::SetLanguageTexts() {
  QString text = ToQString(g_pScreenTexts[ScreenTextKind::MainWindow][m_headerEntry].text);
  // The path follows after a blank line; a later hand-off with an empty path takes it away again.
  if (!m_path.isEmpty()) {
    text += QStringLiteral("\n\n") + m_path;
  }
  m_text->setText(text);
}

void PlaceholderPage::OpenFromShell(int mode, const std::u16string& path) {
  ++m_handOffs;
  m_mode = mode;
  m_path = ToQString(path);
  SetLanguageTexts();
}

void PlaceholderPage::showEvent(QShowEvent* event) {
  SetLanguageTexts();
  KorvandelPage::showEvent(event);
}
