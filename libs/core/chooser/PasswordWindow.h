// The small window that asks for the password of the PFX file the user picked. It only collects
// input; the chooser window reads the file and tests the password.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

class QLineEdit;

namespace kz4::core {

inline constexpr const char* kPasswordBox = "passwordBox";
inline constexpr const char* kPasswordOkButton = "passwordOkButton";
inline constexpr const char* kPasswordCancelButton = "passwordCancelButton";

class PasswordWindow final : public QWidget {
 public:
  // A top-level window owned by `owner`, deleted when it closes. `onOk` runs when "OK" is pressed.
  PasswordWindow(QWidget* owner, const QString& className, const QString& path,
                 std::function<void()> onOk);

  const QString& Path() const { return m_path; }
  // The typed password as UTF-8. The box is emptied and the text it held overwritten, so the
  // password lives on only in the returned string, which the caller wipes.
  std::string TakePassword();

 private:
  QString m_path;
  QLineEdit* m_passwordBox = nullptr;
};

}  // namespace kz4::core
