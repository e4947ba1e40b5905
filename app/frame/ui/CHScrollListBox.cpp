/*
 * Keeps the largest text width reported, plus 3 pixels: a string 100 wide gives 103, and a
 * narrower one afterwards changes nothing.
 */
#include "CHScrollListBox.h"


namespace {
constexpr int kBorderWidth = 1;
}

CHScrollListBox::CHScrollListBox(QWidget* parent) : QListWidget(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void CHScrollListBox::UpdateHorizontalExtent(const QString& text) {
  const int width = fontMetrics().horizontalAdvance(text) + 3 * kBorderWidth;
  if (width > m_nWidestExtent) {
    m_nWidestExtent = width;
  }
}
