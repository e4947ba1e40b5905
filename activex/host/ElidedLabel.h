// A one-line label for a name that may be of any length: it shows as much of the name as its
// width holds, the rest elided in the middle, so that what stands beside or below it stays in
// view however long the name is.
#pragma once

#include <QLabel>

class ElidedLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  void SetFullText(const QString& text);
  const QString& FullText() const { return m_full; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  QString m_full;
};
