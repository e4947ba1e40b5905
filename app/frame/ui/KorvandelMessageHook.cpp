#include "KorvandelMessageHook.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWindow>

#include "LanguageSwitch.h"
#include "ProgramValues.h"

namespace {

constexpr int kLanguageCount = 8;

bool IsDialogKey(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_F1;
}

// The program's own dialogs and their buttons; the standard message boxes and file choosers keep
// their keyboard, since they are answered with it.
bool IsOwnDialogHandler(QObject* watched) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) {
    return false;
  }
  QWidget* window = widget->window();
  if (qobject_cast<QMessageBox*>(window) != nullptr || qobject_cast<QFileDialog*>(window) != nullptr) {
    return false;
  }
  return qobject_cast<QDialog*>(watched) != nullptr ||
         (qobject_cast<QAbstractButton*>(watched) != nullptr && qobject_cast<QDialog*>(window) != nullptr);
}

}  // namespace

KorvandelMessageHook::KorvandelMessageHook(CKorvandelApp& app, std::function<void()> applyTexts, QObject* parent)
    : QObject(parent), m_app(app), m_applyTexts(std::move(applyTexts)) {}

void KorvandelMessageHook::NextLanguage() {
  g_nLanguage = g_nLanguage + 1 > kLanguageCount - 1 ? 0 : g_nLanguage + 1;
  RunLanguageSwitch(m_app, m_applyTexts, false);
}

bool KorvandelMessageHook::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // A key press reaches its window once before it goes to the focus widget and its parents.
    if (key->key() == Qt::Key_F5 && qobject_cast<QWindow*>(watched) != nullptr) {
      NextLanguage();
    } else if (IsDialogKey(key->key()) && IsOwnDialogHandler(watched)) {
      return true;  // the dialog never sees it; the focused editor already had its turn
    }
  }
  return QObject::eventFilter(watched, event);
}
