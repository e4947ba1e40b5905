/*
 * Keeps the whole name apart from the text shown and cuts it afresh whenever the name or the width
 * changes.
 */
#include "ElidedLabel.h"

#include <QFontMetrics>
#include <algorithm>

namespace {

// The widest a name asks to be: wider names are elided, never the dialog widened for them.
constexpr int kWidestHintPx = 480;

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::SetFullText(const QString& text) {
  m_full = text;
  Elide();
  updateGeometry();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  // Measured from the whole name, not the elided one, so that a shortened label can still ask for
  // more room. A 600 px name without margin gives min(602, 480) = 480.
  return {std::min(metrics.horizontalAdvance(m_full) + 2 * margin() + 2, kWidestHintPx), metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(QStringLiteral("M\u2026M")), metrics.height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void ElidedLabel::Elide() {
  QLabel::setText(QFontMetrics(font()).elidedText(m_full, Qt::ElideMiddle, contentsRect().width()));
}
