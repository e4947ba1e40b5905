/*
 * Fills a read-only text view with one text block per entry and tells the layout how tall it wants
 * to be. The preferred height is measured from the wrapped text at a given width, the minimum from
 * the font alone.
 */
#include "DocumentList.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>
#include <memory>

namespace {

// Rows the list keeps however little room the screen leaves.
constexpr int kFewestRows = 3;

}  // namespace

DocumentList::DocumentList(QWidget* parent) : QTextEdit(parent) {
  setReadOnly(true);
  setAcceptRichText(false);
  setUndoRedoEnabled(false);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DocumentList::SetEntries(const QStringList& entries) {
  clear();
  QTextCursor cursor(document());
  for (qsizetype at = 0; at < entries.size(); ++at) {
    QTextBlockFormat format;
    format.setBackground(palette().brush(at % 2 == 0 ? QPalette::Base : QPalette::AlternateBase));
    format.setTopMargin(2);
    format.setBottomMargin(2);
    // A cleared document still has one empty block; the first entry takes it, or a blank row would
    // head the list.
    if (at == 0) {
      cursor.setBlockFormat(format);
    } else {
      cursor.insertBlock(format);
    }
    // Inserted as text: a '<' in an address stays a character.
    cursor.insertText(entries[at]);
  }
  moveCursor(QTextCursor::Start);
  // The height hints depend on the text, so the layout has to ask for them again.
  updateGeometry();
}

int DocumentList::heightForWidth(int width) const {
  const int frame = 2 * frameWidth();
  // Measured on a copy, since setting the width on the shown document would lay it out anew.
  const std::unique_ptr<QTextDocument> copy(document()->clone());
  // A text width of -1 would turn wrapping off, so a width narrower than the frame is held at 1.
  copy->setTextWidth(std::max(width - frame, 1));
  return static_cast<int>(std::ceil(copy->size().height())) + frame;
}

QSize DocumentList::sizeHint() const {
  const int width = QTextEdit::sizeHint().width();
  return {width, heightForWidth(width)};
}

QSize DocumentList::minimumSizeHint() const {
  const int row = QFontMetrics(font()).lineSpacing();
  // With rows of 16 px, a frame of 1 and a margin of 4 this is 48 + 2 + 8 = 58 px.
  return {QTextEdit::minimumSizeHint().width(), kFewestRows * row + 2 * frameWidth() + 2 * static_cast<int>(document()->documentMargin())};
}
