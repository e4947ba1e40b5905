/*
 * Builds the whole about box in its constructor: a picture on the left and, beside it, the version
 * line, the line about the program and a Close button. The texts are read from the current
 * language's table at that moment, so a box already open keeps its language. The labels paint
 * white behind their text and paintEvent fills the rest of the box to match.
 */
#include "CAboutDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QPainter>

#include "AppLog.h"
#include "CMyColorStatic.h"
#include "CurrentScreenTexts.h"
#include "ProgramLook.h"
#include "FrameTextEntries.h"
#include "ProgramPictures.h"
#include "ProgramVersion.h"
#include "QtText.h"

namespace {
constexpr int kAboutLineEntry = 12;
constexpr int kAboutHeaderEntry = 9;  // the about section's header names the box too
}

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent), m_strLine(ToQString(g_pScreenTexts[ScreenTextKind::CommonMessages][kAboutLineEntry].text)) {
  WriteAppLog(u"start CAboutDlg::OnInitDialog");
  setWindowTitle(ToQString(g_pScreenTexts[ScreenTextKind::MainWindow][kAboutHeaderEntry].text));
  // The size is fixed and the parts are placed by hand: the picture ends at x 104, the texts run
  // from 118 to 458 of 470. Longer texts need new numbers here.
  setFixedSize(470, 150);
  auto* picture = new QLabel(this);
  picture->setGeometry(14, 14, 90, 90);
  picture->setPixmap(AboutPicture(QSize(90, 90)));

  QFont bold = ProgramFont(13);
  bold.setWeight(QFont::Bold);
  m_version = new CMyColorStatic(this);
  m_version->setObjectName(QString::fromLatin1(kAboutVersionName));
  m_version->setGeometry(118, 30, 340, 22);
  m_version->m_textColor = Qt::black;
  m_version->m_backColor = Qt::white;
  m_version->ApplyColors();
  m_version->setText(
      ToQString(
          g_pScreenTexts[ScreenTextKind::CommonMessages][frame_texts::kAboutBoxVersion].text) +
      ToQString(kProgramVersion));
  m_version->setFont(bold);
  m_line = new CMyColorStatic(this);
  m_line->setObjectName(QString::fromLatin1(kAboutLineName));
  m_line->setGeometry(118, 56, 340, 40);
  m_line->setWordWrap(true);
  m_line->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_line->setText(m_strLine);
  m_line->setFont(bold);
  // Qt's own Close button, worded by Qt's translation of the chosen language; Enter and Esc
  // close no dialog of the program, so this button (or the title bar's) closes the box.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->setGeometry(118, 108, 340, 30);
  buttons->button(QDialogButtonBox::Close)->setObjectName(QString::fromLatin1(kAboutCloseName));
  // Close has the reject role in Qt, so the button box reports it through rejected; accepted would
  // not fire for it.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  WriteAppLog(u"end CAboutDlg::OnInitDialog");
}

// Fills the white ground before the base class paints; child widgets are drawn afterwards, on top
// of it.
void CAboutDlg::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  QDialog::paintEvent(event);
}
