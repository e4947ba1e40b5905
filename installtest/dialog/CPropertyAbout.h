// The about page of the installation checker's window.
#pragma once

#include <QWidget>

namespace kz4::installtest {

inline constexpr const char* kAboutVersionName = "aboutVersion";
inline constexpr const char* kAboutDescriptionName = "aboutDescription";
inline constexpr const char* kAboutContactName = "aboutContact";

class CPropertyAbout final : public QWidget {
 public:
  explicit CPropertyAbout(QWidget* parent = nullptr);

  // The help page the about page names: the program's help beside the checker, at its section
  // on the checker (the package installs both in the program folder).
  static QString HelpPage();
};

}  // namespace kz4::installtest
