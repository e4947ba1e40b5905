// The documents a signature covers, one entry each, in a read-only list that scrolls: it asks
// for the height that shows every entry at the width it is given, and takes less where the
// screen has less, so that nothing below it is pushed off the screen. Entries wrap where they
// must, within a word too (an address or a digest has no blanks), and are plain text.
#pragma once

#include <QTextEdit>

class DocumentList final : public QTextEdit {
  Q_OBJECT

 public:
  explicit DocumentList(QWidget* parent = nullptr);

  // One entry each; entries alternate in background so that each one's lines read together.
  void SetEntries(const QStringList& entries);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
};
