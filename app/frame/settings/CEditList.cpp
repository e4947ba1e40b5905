/*
 * Turns a table into a list that opens its own editors, hints and browse buttons on chosen cells.
 * A screen sets a range and registers a behaviour for it; a click then searches hints, drop-downs
 * and edit boxes in that order and opens the first match. An editor is a child of the viewport,
 * placed by EditorRect and tracked in m_editor until it is destroyed. Its keys come back through
 * EditorKey and its result through OnEndLabelEdit, which updates the cell before telling the
 * owner. The buttons hold a row and column, and are placed again after scrolling, resizing and
 * header changes.
 */
#include "CEditList.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

#include "CComboItem.h"
#include "CEditItem.h"
#include "CMyButton.h"
#include "DialogServices.h"

CEditList::CEditList(QWidget* parent) : QTableWidget(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // The table's built-in editing is off, so that a click opens just the editors registered here.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // EditorRect adds a pixel distance to the scroll bar's value, which needs the bar to count in
  // pixels.
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setShowGrid(true);
  setWordWrap(false);
  verticalHeader()->hide();
  horizontalHeader()->setHighlightSections(false);
  connect(this, &QAbstractItemView::clicked, this,
          [this](const QModelIndex& index) { OnClick(index.row(), index.column()); });
  // Resizing a column moves the cells under the buttons.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { RepositionButtons(); });
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this] { RepositionButtons(); });
}

CEditList::~CEditList() {
  // An editor still open goes first, while the list it reports to is whole.
  delete m_editor;
  DeleteButtons();
}

CellRange CEditList::CurrentRange() const { return m_pCurrentRange != nullptr ? *m_pCurrentRange : CellRange{}; }

void CEditList::AddComboEditor(const QStringList& choices) {
  // The range is copied now, so the screen may change its CellRange for the next registration
  // without moving this one.
  m_combos.insert(m_combos.begin(), ComboDescriptor{choices, CurrentRange()});
}

void CEditList::AddEditBox(int maxLength, Qt::Alignment alignment) {
  m_edits.insert(m_edits.begin(), EditDescriptor{maxLength, CurrentRange(), alignment});
}

void CEditList::AddHint(const std::vector<std::u16string>& texts, const std::vector<std::u16string>& captions) {
  m_hints.insert(m_hints.begin(), HintDescriptor{texts, captions, CurrentRange()});
}

void CEditList::OnClick(int row, int column) {
  // Taking the focus first makes an edit box that still has it finish and store its text before
  // another editor opens.
  if (!hasFocus()) {
    setFocus(Qt::MouseFocusReason);
  }
  for (const HintDescriptor& hint : m_hints) {
    if (hint.range.Holds(row, column)) {
      ShowHint(hint, row);
      // In a range starting at row 2, a click on row 4 gives index 2, which needs at least three
      // texts and three captions. OnClick stops at the hint even when nothing is shown.
      return;
    }
  }
  for (const ComboDescriptor& combo : m_combos) {
    if (combo.range.Holds(row, column)) {
      OpenCombo(combo, row, column);
      return;
    }
  }
  for (const EditDescriptor& edit : m_edits) {
    if (edit.range.Holds(row, column)) {
      OpenEdit(edit, row, column);
      return;
    }
  }
}

void CEditList::ShowHint(const HintDescriptor& hint, int row) {
  // The range's first row shows the first hint; a row past the hints shows none.
  const size_t index = static_cast<size_t>(row - hint.range.firstRow);
  if (index < hint.texts.size() && index < hint.captions.size()) {
    CurrentDialogServices().Message(
        MessageRequest{hint.texts[index], hint.captions[index], MessageButtons::Ok, MessageIcon::None, this});
  }
}

std::optional<QRect> CEditList::EditorRect(int row, int column) {
  const QModelIndex index = model()->index(row, column);
  if (!index.isValid() || isRowHidden(row) || isColumnHidden(column)) {
    return std::nullopt;
  }
  // Scrolling moves the cell, so its rectangle is taken afterwards.
  scrollTo(index, QAbstractItemView::EnsureVisible);
  QRect rect = visualRect(index);
  const int clientWidth = viewport()->width();
  if (rect.isEmpty() || rect.bottom() < 0 || rect.top() >= viewport()->height()) {
    return std::nullopt;
  }
  // For a cell at left = -40 with the bar at 100, the bar goes to 60 and the cell's left edge
  // comes to 0; the rectangle must then be read again.
  if (rect.left() < 0 || rect.left() > clientWidth) {
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + rect.left());
    rect = visualRect(index);
  }
  // QRect's right edge is inclusive, hence the -1. A column 120 wide at left = 250 in a viewport
  // of 300 gives 250 to 299, so the editor is cut at the viewport's edge.
  rect.setRight(std::min(rect.left() + columnWidth(column), clientWidth) - 1);
  return rect;
}

// The text match ignores case, so a cell holding "sha" selects a choice "SHA-256". The popup opens
// last, when the box has its place and is visible.
void CEditList::OpenCombo(const ComboDescriptor& combo, int row, int column) {
  const std::optional<QRect> rect = EditorRect(row, column);
  if (!rect) {
    return;
  }
  auto* editor = new CComboItem(*this, row, column, combo.choices);
  m_editor = editor;
  connect(editor, &QObject::destroyed, this, [this](QObject* gone) { EditorGone(gone); });
  editor->setGeometry(*rect);
  // The first choice that begins with the cell's text, none when no choice does.
  editor->setCurrentIndex(editor->findText(CellText(row, column), Qt::MatchStartsWith));
  editor->show();
  editor->setFocus(Qt::OtherFocusReason);
  editor->showPopup();
}

void CEditList::OpenEdit(const EditDescriptor& edit, int row, int column) {
  const std::optional<QRect> rect = EditorRect(row, column);
  if (!rect) {
    return;
  }
  auto* editor = new CEditItem(*this, row, column, CellText(row, column), edit.maxLength);
  m_editor = editor;
  connect(editor, &QObject::destroyed, this, [this](QObject* gone) { EditorGone(gone); });
  Qt::Alignment alignment = edit.alignment;
  // No alignment given means the heading's, or left without a heading item. Only the horizontal
  // part is used: a heading set right and top gives an edit set right and centred vertically.
  if (alignment == Qt::Alignment{}) {
    const QTableWidgetItem* heading = horizontalHeaderItem(column);
    alignment = heading != nullptr ? Qt::Alignment(heading->textAlignment()) : Qt::AlignLeft;
  }
  editor->setAlignment((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
  editor->setGeometry(*rect);
  editor->show();
  editor->setFocus(Qt::OtherFocusReason);
  editor->setCursorPosition(0);
}

void CEditList::EditorGone(QObject* editor) {
  // An edit box is deleted later than its edit ends, so a new editor may already be in m_editor;
  // the comparison keeps the old one's end from clearing it. The object is nearly destroyed here,
  // so only its address may be used.
  if (m_editor == editor) {
    m_editor = nullptr;
  }
}

void CEditList::OnEndLabelEdit(int row, int column, const std::optional<QString>& text) {
  // A cancelled edit brings no text and leaves the cell alone, but the owner is still told.
  if (row != -1 && text) {
    SetCellText(row, column, *text);
  }
  if (m_endOfEditing) {
    m_endOfEditing(row, column, text);
  }
}

bool CEditList::EditorKey(int key, bool& cancelled) {
  if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter) {
    return false;
  }
  // The flag must be set before setFocus, because the focus loss runs the editor's end at once and
  // reads it there. Once set it stays set.
  cancelled = cancelled || key == Qt::Key_Escape;
  setFocus(Qt::OtherFocusReason);
  return true;
}

void CEditList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Delete) {
    // The owner decides what Delete does; a list with "..." buttons has no use for it.
    if (m_buttons.empty() && m_deleteKey) {
      m_deleteKey(SelectionMark());
    }
    event->accept();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

CMyButton* CEditList::AddBrowseButton(int row, void* ownerData) {
  auto* button = new CMyButton(viewport());
  button->m_nRow = row;
  button->m_nColumn = 2;
  button->m_nKind = kBrowseButtonKind;
  button->m_pOwnerData = ownerData;
  // The callback is handed over here, so m_browseForFile has to be set before the buttons are
  // made. Row 3 gets the id 1203.
  button->m_browseForFile = m_browseForFile;
  button->setProperty("controlId", kBrowseButtonFirstId + row);
  button->setText(QStringLiteral("..."));
  button->setFont(font());
  button->setGeometry(visualRect(model()->index(row, 2)));
  button->show();
  m_buttons.push_back(button);
  return button;
}

void CEditList::DeleteButtons() {
  while (!m_buttons.empty()) {
    delete m_buttons.back();
    m_buttons.pop_back();
  }
}

// Buttons keep the row number they were made with; inserting a row does not renumber them.
void CEditList::RepositionButtons() {
  for (CMyButton* button : m_buttons) {
    const QModelIndex index = model()->index(button->m_nRow, button->m_nColumn);
    // A button whose row is gone has no cell to stand on until the screen makes its buttons anew.
    button->setVisible(index.isValid());
    if (index.isValid()) {
      button->setGeometry(visualRect(index));
    }
  }
  viewport()->update();
}

void CEditList::scrollContentsBy(int dx, int dy) {
  // The base class shifts the view first, as visualRect must give the new positions.
  QTableWidget::scrollContentsBy(dx, dy);
  RepositionButtons();
}

void CEditList::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  RepositionButtons();
}

int CEditList::InsertRow(int row, const QString& firstColumn) {
  insertRow(row);
  // Each column gets an item, the later ones with empty text, so the cells exist before anything
  // is written to them.
  for (int column = 0; column < columnCount(); ++column) {
    setItem(row, column, new QTableWidgetItem(column == 0 ? firstColumn : QString()));
  }
  return row;
}

void CEditList::SetCellText(int row, int column, const QString& text) {
  if (QTableWidgetItem* cell = item(row, column)) {
    // A missing item is created if the position lies in the table; otherwise the text is dropped,
    // as when an edit ends after its row number has ceased to exist.
    cell->setText(text);
  } else if (row >= 0 && row < rowCount() && column >= 0 && column < columnCount()) {
    setItem(row, column, new QTableWidgetItem(text));
  }
}

QString CEditList::CellText(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell != nullptr ? cell->text() : QString();
}

int CEditList::SelectionMark() const {
  // Single selection of whole rows means there is at most one entry.
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}
