/*
 * Sets the shared palette on pages and dialogs and builds their button rows.
 */
#include "PanelLook.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include "FrameColors.h"

void UsePanelLook(QWidget& page) {
  // A child widget does not fill its own background by default, so the Window colour set below
  // would not show.
  page.setAutoFillBackground(true);
  QPalette palette = page.palette();
  palette.setColor(QPalette::Window, PanelColor());
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::ButtonText, Qt::black);
  page.setPalette(palette);
}

void UseSmallDialogLook(QDialog& dialog) {
  // This replaces all earlier window flags and hides a window already visible, so it belongs
  // before the dialog is shown.
  dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  dialog.setModal(true);
  QPalette background = dialog.palette();
  background.setColor(QPalette::Window, PanelColor());
  dialog.setPalette(background);
  dialog.setAutoFillBackground(true);
}

QHBoxLayout* RightAlignedButtons(std::initializer_list<QPushButton*> buttons) {
  // The row has no parent here; the caller must put it into a layout or widget, which then owns
  // it.
  auto* row = new QHBoxLayout;
  row->addStretch();
  for (QPushButton* button : buttons) {
    row->addWidget(button);
  }
  return row;
}
