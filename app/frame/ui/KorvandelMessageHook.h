// The hook every key press of the program passes first: F5 moves to the next interface language,
// and Enter, Esc and F1 never reach a dialog's own keyboard handling, so Enter presses no
// default button and Esc closes nothing, while the edit boxes that have the focus still get them.
#pragma once

#include <QObject>
#include <functional>

class CKorvandelApp;

class KorvandelMessageHook final : public QObject {
 public:
  // `applyTexts` lets the main window re-apply the texts of its visible page and its own.
  KorvandelMessageHook(CKorvandelApp& app, std::function<void()> applyTexts, QObject* parent = nullptr);

  // F5: the next of the eight languages (after the last, the first), its texts applied and
  // conf.xml saved without a message.
  void NextLanguage();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CKorvandelApp& m_app;
  std::function<void()> m_applyTexts;
};
