// A report-style list whose cells are edited in place. A screen attaches behaviours to ranges of
// cells: a drop-down of choices, an edit box, or a hint shown in a message box; a hint wins over
// a drop-down, a drop-down over an edit box, and among ranges of one kind the newest wins. It can
// also put a "..." button on the third column of a row; the buttons stay on their cells when the
// list scrolls or its columns are resized.
//
// The owner hears of the end of every edit (row, column, and the text, none when cancelled) and
// of the Delete key: the list deletes no row by itself.
#pragma once

#include <QStringList>
#include <QTableWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CellRange.h"

class CMyButton;

inline constexpr int kBrowseButtonFirstId = 1200;  // "..." buttons: 1200 + row

class CEditList final : public QTableWidget {
 public:
  explicit CEditList(QWidget* parent = nullptr);
  ~CEditList() override;

  // The range the next registration covers; set by the screen, not owned.
  void SetCurrentRange(const CellRange* range) { m_pCurrentRange = range; }
  // A drop-down with these choices over the current range; found before the older ones.
  void AddComboEditor(const QStringList& choices);
  // An edit box over the current range: maxLength -1 for no limit; alignment 0 follows the
  // column heading's alignment.
  void AddEditBox(int maxLength, Qt::Alignment alignment = {});
  // A hint over the current range: a row shows texts[row - first row] under the caption of the
  // same index.
  void AddHint(const std::vector<std::u16string>& texts, const std::vector<std::u16string>& captions);

  // A "..." button on cell (row, 2); its release calls m_browseForFile with the owner data and
  // the row. The list owns it.
  CMyButton* AddBrowseButton(int row, void* ownerData);
  // Deletes every button, last first.
  void DeleteButtons();
  // Puts every button on its cell again.
  void RepositionButtons();
  const std::vector<CMyButton*>& Buttons() const { return m_buttons; }

  // Rows and cells in the list view's terms.
  int InsertRow(int row, const QString& firstColumn);
  void SetCellText(int row, int column, const QString& text);
  QString CellText(int row, int column) const;
  // The selected row, -1 when none.
  int SelectionMark() const;

  // The drop-down or edit box open now, if any (at most one at a time).
  QWidget* OpenEditor() const { return m_editor; }

  // Told at the end of an edit: the row, column and text (none when the edit was cancelled).
  std::function<void(int row, int column, const std::optional<QString>& text)> m_endOfEditing;
  // Told of the Delete key with the selected row (-1 none); a list with buttons ignores the key.
  std::function<void(int row)> m_deleteKey;
  // Given to every "..." button made after it is set.
  std::function<void(void* ownerData, int row)> m_browseForFile;

  // The editors' end: stores the text in the cell when one is given and tells the owner.
  void OnEndLabelEdit(int row, int column, const std::optional<QString>& text);
  // A key pressed in an editor: Escape cancels the edit, and Escape or Enter give the focus back
  // to the list, which ends the edit; true when the key was one of them.
  bool EditorKey(int key, bool& cancelled);
  // Opens the behaviour of the cell, as a click on it does.
  void OnClick(int row, int column);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct EditDescriptor {
    int maxLength;
    CellRange range;
    Qt::Alignment alignment;
  };
  struct ComboDescriptor {
    QStringList choices;
    CellRange range;
  };
  struct HintDescriptor {
    std::vector<std::u16string> texts;
    std::vector<std::u16string> captions;
    CellRange range;
  };

  CellRange CurrentRange() const;
  // The cell's rectangle in the viewport for an editor, scrolled into view; none when the row
  // cannot be shown.
  std::optional<QRect> EditorRect(int row, int column);
  void OpenCombo(const ComboDescriptor& combo, int row, int column);
  void OpenEdit(const EditDescriptor& edit, int row, int column);
  void ShowHint(const HintDescriptor& hint, int row);
  void EditorGone(QObject* editor);

  const CellRange* m_pCurrentRange = nullptr;
  // Newest first, as each is searched from the head.
  std::vector<EditDescriptor> m_edits;
  std::vector<ComboDescriptor> m_combos;
  std::vector<HintDescriptor> m_hints;
  std::vector<CMyButton*> m_buttons;
  QWidget* m_editor = nullptr;
};
