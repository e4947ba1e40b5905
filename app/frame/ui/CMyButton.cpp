/*
 * Gives a button its white ground and passes a browse button's release on to its owner.
 */
#include "CMyButton.h"

#include <QPalette>

CMyButton::CMyButton(QWidget* parent) : QPushButton(parent) {
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  setPalette(colours);
  setAutoFillBackground(true);
}

void CMyButton::mouseReleaseEvent(QMouseEvent* event) {
  if (m_nKind == kBrowseButtonKind && m_browseForFile) {
    m_browseForFile(m_pOwnerData, m_nRow);
  }
  // The owner's callback has already returned when Qt emits clicked() from here.
  QPushButton::mouseReleaseEvent(event);
}
