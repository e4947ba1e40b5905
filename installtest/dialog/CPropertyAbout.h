// The about page of the installation checker's window.
#pragma once

#include <QWidget>

namespace kz4::installtest {

inline constexpr const char* kAboutVersionName = "aboutVersion";
inline constexpr const char* kAboutDescriptionName = "aboutDescription";

class CPropertyAbout final : public QWidget {
 public:
  explicit CPropertyAbout(QWidget* parent = nullptr);
};

}  // namespace kz4::installtest
