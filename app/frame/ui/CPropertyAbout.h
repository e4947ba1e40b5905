// The about section's page: the program picture, title, product name, version and build-date
// lines, a short description and the link text that opens the help. The page takes no mouse
// input: clicks and moves over it reach the main window, which opens the help when a click falls
// on the link.
#pragma once

#include <QRect>

#include "KorvandelPage.h"

class CMyColorStatic;

// Object names of the texts, for tests.
inline constexpr const char* kAboutTitleName = "aboutTitle";
inline constexpr const char* kAboutProductName = "aboutProduct";
inline constexpr const char* kAboutVersionLineName = "aboutVersionLine";
inline constexpr const char* kAboutBuildDateName = "aboutBuildDate";
inline constexpr const char* kAboutDescriptionName = "aboutDescription";
inline constexpr const char* kAboutHelpLinkName = "aboutHelpLink";

class CPropertyAbout final : public KorvandelPage {
 public:
  explicit CPropertyAbout(QWidget* parent);

  void SetLanguageTexts() override;
  // The link's rectangle in the page's coordinates.
  QRect HelpLinkRect() const;

 protected:
  // Each showing re-applies the title, the description and the link text.
  void showEvent(QShowEvent* event) override;

 private:
  void SetShownTexts();
  void SetVersionTexts();

  CMyColorStatic* m_description = nullptr;  // 1011
  CMyColorStatic* m_panel = nullptr;        // 1012
  CMyColorStatic* m_title = nullptr;        // 1013
  CMyColorStatic* m_product = nullptr;      // 1026
  CMyColorStatic* m_version = nullptr;      // 1027
  CMyColorStatic* m_buildDate = nullptr;    // 1028
  CMyColorStatic* m_hidden = nullptr;       // 1032
  CMyColorStatic* m_helpLink = nullptr;     // 1033
};
