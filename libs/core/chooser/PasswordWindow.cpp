#include "PasswordWindow.h"

#include <openssl/crypto.h>

#include <QByteArray>
#include <QFont>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace kz4::core {

namespace {

// Length of the password the box takes, as the box of the file path.
constexpr int kMaxPassword = 1000;

}  // namespace

PasswordWindow::PasswordWindow(QWidget* owner, const QString& className, const QString& path,
                               std::function<void()> onOk)
    : QWidget(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_path(path) {
  setObjectName(className);
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QString::fromUtf8("Podaj hasło"));
  move(100, 100);
  setFixedSize(189, 101);

  m_passwordBox = new QLineEdit(this);
  m_passwordBox->setObjectName(kPasswordBox);
  m_passwordBox->setEchoMode(QLineEdit::Password);
  m_passwordBox->setMaxLength(kMaxPassword);
  m_passwordBox->setGeometry(10, 33, 165, 20);

  QFont font(QStringLiteral("Times New Roman"));
  font.setPixelSize(12);
  font.setWeight(QFont::ExtraLight);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(kPasswordOkButton);
  ok->setGeometry(11, 70, 76, 24);
  ok->setFont(font);
  auto* cancel = new QPushButton(QStringLiteral("Anuluj"), this);
  cancel->setObjectName(kPasswordCancelButton);
  cancel->setGeometry(100, 70, 76, 24);
  cancel->setFont(font);

  connect(ok, &QPushButton::clicked, this, [done = std::move(onOk)] { done(); });
  connect(cancel, &QPushButton::clicked, this, &QWidget::close);
}

std::string PasswordWindow::TakePassword() {
  const QString typed = m_passwordBox->text();
  QByteArray utf8 = typed.toUtf8();
  std::string password(utf8.constData(), static_cast<size_t>(utf8.size()));
  OPENSSL_cleanse(utf8.data(), static_cast<size_t>(utf8.size()));
  // `typed` shares its buffer with the box: overwrite it in place before the box lets it go
  // (only a buffer of the heap; text set from a literal lives in read-only data).
  if (!typed.isEmpty() && typed.data_ptr().isMutable()) {
    auto* chars = const_cast<QChar*>(typed.constData());
    std::fill(chars, chars + typed.size(), QChar(u'\0'));
  }
  m_passwordBox->setText(QString());
  return password;
}

}  // namespace kz4::core
