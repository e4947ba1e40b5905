// The text browser the embedded browser hosts: it shows what lies on the local disk and fetches
// nothing else. Images and style sheets that name a network address are left out.
#pragma once

#include <QTextBrowser>

class LocalTextBrowser final : public QTextBrowser {
 public:
  explicit LocalTextBrowser(QWidget* parent) : QTextBrowser(parent) {}

  // True when the address names a local file (a relative one is taken against `base`).
  static bool IsLocal(const QUrl& address, const QUrl& base);

  QVariant loadResource(int type, const QUrl& name) override;
};
