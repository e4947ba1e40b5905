// The page shown for a work section whose page is not part of the program yet: the section's
// header text and, when the command line handed a file to it, that file.
#pragma once

#include <QString>

#include "KorvandelPage.h"

class QLabel;

// Object name of a placeholder page's text, for tests.
inline constexpr const char* kPlaceholderTextName = "placeholderText";

// The grey, centred text of the placeholder pages.
QLabel* MakePlaceholderText(QWidget* parent);

class PlaceholderPage final : public KorvandelPage {
 public:
  // `headerEntry` is the section's header entry of the main window texts.
  PlaceholderPage(QWidget* parent, int headerEntry);

  void SetLanguageTexts() override;
  void OpenFromShell(int mode, const std::u16string& path) override;

  int HandOffCount() const { return m_handOffs; }
  int HandedMode() const { return m_mode; }
  QString HandedPath() const { return m_path; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int m_headerEntry;
  QLabel* m_text = nullptr;
  int m_handOffs = 0;
  int m_mode = 0;
  QString m_path;
};
