// A button on a white ground that can also serve as the "..." cell button of the editable list:
// a button of the browse kind reports its row to its owner when it is released.
#pragma once

#include <QPushButton>
#include <functional>

inline constexpr int kPlainButtonKind = 0;
inline constexpr int kBrowseButtonKind = 257;

class CMyButton : public QPushButton {
 public:
  explicit CMyButton(QWidget* parent = nullptr);

  int m_nRow = -1;
  int m_nColumn = -1;
  int m_nKind = kPlainButtonKind;
  void* m_pOwnerData = nullptr;
  // Called for a browse button on release, with the owner data and the row.
  std::function<void(void* ownerData, int row)> m_browseForFile;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};
