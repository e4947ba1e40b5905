/*
 * Shows strings in a list with an optional colour per item. The colour is stored in the item under
 * kColorRole; ColorItemDelegate reads it when painting and asks ColorListItemColors for fill and
 * text colour. Height and painting both go through WrappedItemLines with the same width, which
 * keeps the lines inside their item. Apart from the drawing, the string operations keep
 * m_horizontalExtent, the width of the widest string before wrapping: insertion can raise it
 * directly, deletion measures the remaining items again.
 */
#include "CColorListBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

namespace {

constexpr int kColorRole = Qt::UserRole + 1;

// Each channel is taken from 255, so red (255, 0, 0) turns into cyan (0, 255, 255).
QColor Inverse(const QColor& colour) {
  return QColor(255 - colour.red(), 255 - colour.green(), 255 - colour.blue());
}

// The space kept at the right of an item's text, as StringWidth keeps it.
constexpr int kTextRightMargin = 3;

// Draws each item by the colour rule from the item's top-left corner, its text wrapped to the
// list's width (WrappedItemLines).
class ColorItemDelegate final : public QStyledItemDelegate {
 public:
  explicit ColorItemDelegate(QListWidget* list) : QStyledItemDelegate(list), m_list(list) {}

  // Paints the whole item on each call, hence the action Entire, with which ColorListItemColors
  // gives a fill for selected and unselected items alike.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const bool disabled = (option.state & QStyle::State_Enabled) == 0;
    const uint32_t colour = index.data(kColorRole).toUInt();
    const ColorListItemLook look =
        ColorListItemColors(colour, selected, disabled, ColorListDrawAction::Entire, option.palette);
    painter->save();
    painter->fillRect(option.rect, look.fill.value_or(option.palette.color(QPalette::Base)));
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(option.palette.color(QPalette::WindowText), 1, Qt::DotLine));
      // An outline drawn with a one-pixel pen reaches one pixel past the rectangle's right and
      // bottom; the reduction keeps it inside the item.
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->setPen(look.text);
    painter->setFont(option.font);
    // Font and width have to be those sizeHint uses, or the number of lines would not fit the
    // height reserved there.
    const QStringList lines = WrappedItemLines(option.font, index.data(Qt::DisplayRole).toString(), TextWidth());
    // In an item 20 pixels high, one line of 16 starts 2 below the top; three such lines need 48,
    // the item is that high, and the offset is 0.
    const int lineHeight = option.fontMetrics.height();
    // One line stands in the middle of its item, as before; several fill it from the top.
    int top = option.rect.top() + std::max(0, (option.rect.height() - lineHeight * static_cast<int>(lines.size())) / 2);
    for (const QString& line : lines) {
      painter->drawText(QRect(option.rect.left(), top, option.rect.width(), lineHeight),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs, line);
      top += lineHeight;
    }
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // As high as a menu check mark, but never lower than the text's lines.
    const int checkHeight = QApplication::style()->pixelMetric(QStyle::PM_IndicatorHeight);
    const int lines =
        static_cast<int>(WrappedItemLines(option.font, index.data(Qt::DisplayRole).toString(), TextWidth()).size());
    return QSize(m_list->viewport()->width(), std::max(checkHeight, option.fontMetrics.height() * std::max(lines, 1)));
  }

 private:
  // At least 1, so that a list narrower than the margin, as before its first layout, still gives
  // the text layout a positive width.
  int TextWidth() const { return std::max(1, m_list->viewport()->width() - kTextRightMargin); }

  QListWidget* m_list;
};

}  // namespace

// Red is the lowest byte: 0x00804020 gives red 32, green 64 and blue 128. The top byte is ignored.
QColor ColorOfColorRef(uint32_t colorRef) {
  return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

// Selection comes before the disabled state: a selected item keeps its inverse or highlighted text
// even when disabled. Since 0 stands for the system colours, an item cannot ask for pure black.
ColorListItemLook ColorListItemColors(uint32_t itemColor, bool selected, bool disabled,
                                      ColorListDrawAction action, const QPalette& palette) {
  ColorListItemLook look;
  if (!selected) {
    look.fill = palette.color(QPalette::Base);
  } else if (action != ColorListDrawAction::FocusChange) {
    // On a selected item FocusChange skips this, leaving the fill unset so that the background
    // stays as drawn.
    look.fill = itemColor != 0 ? ColorOfColorRef(itemColor) : palette.color(QPalette::Highlight);
  }
  const QColor grey = palette.color(QPalette::Disabled, QPalette::Text);
  if (itemColor != 0) {
    look.text = selected ? Inverse(ColorOfColorRef(itemColor)) : disabled ? grey : ColorOfColorRef(itemColor);
  } else {
    look.text = selected   ? palette.color(QPalette::HighlightedText)
                : disabled ? grey
                           : palette.color(QPalette::Text);
  }
  return look;
}

QStringList WrappedItemLines(const QFont& font, const QString& text, int width) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  QTextLayout layout(text, font);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width must be set before the line's length is read and before the next line is created,
    // because it decides where this line ends and the next one starts.
    line.setLineWidth(width);
    lines.push_back(text.mid(line.textStart(), line.textLength()));
  }
  layout.endLayout();
  // Callers can count on at least one line, even for an empty text.
  if (lines.isEmpty()) {
    lines.push_back(QString());
  }
  return lines;
}

CColorListBox::CColorListBox(QWidget* parent) : QListWidget(parent) {
  // The list does not take ownership through setItemDelegate; the delegate is deleted because the
  // list is its parent.
  setItemDelegate(new ColorItemDelegate(this));
  // Items wrap to the list's width instead of running out of view to the right: heights follow
  // the width, and the list scrolls by pixels through items of several lines.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Adjust lays the items out again when the list is resized, so that their heights are asked for
  // anew at the new width.
  setResizeMode(QListView::Adjust);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

int CColorListBox::StringWidth(const QString& text) const {
  return fontMetrics().horizontalAdvance(text) + kTextRightMargin;
}

int CColorListBox::AddString(const QString& text) { return InsertString(count(), text); }

// An index outside 0 to count() appends instead of failing, and the place really used is returned:
// 9 in a list of three gives 3.
int CColorListBox::InsertString(int index, const QString& text) {
  if (index < 0 || index > count()) {
    index = count();
  }
  auto* item = new QListWidgetItem(text);
  item->setData(kColorRole, 0u);
  insertItem(index, item);
  m_horizontalExtent = std::max(m_horizontalExtent, StringWidth(text));
  return index;
}

// Gives the number of items left, not an index, or -1 for an index outside the list.
int CColorListBox::DeleteString(int index) {
  if (index < 0 || index >= count()) {
    return -1;
  }
  // takeItem hands the item over to the caller, so it has to be deleted here.
  delete takeItem(index);
  RecomputeExtent();
  return count();
}

void CColorListBox::ResetContent() {
  clear();
  m_horizontalExtent = 0;
}

void CColorListBox::SetItemData(int index, uint32_t colorRef) {
  if (QListWidgetItem* entry = item(index)) {
    entry->setData(kColorRole, colorRef);
  }
}

// An index outside the list gives 0, the same as an item without a colour of its own.
uint32_t CColorListBox::GetItemData(int index) const {
  const QListWidgetItem* entry = item(index);
  return entry != nullptr ? entry->data(kColorRole).toUInt() : 0;
}

void CColorListBox::RecomputeExtent() {
  int widest = 0;
  for (int row = 0; row < count(); ++row) {
    widest = std::max(widest, StringWidth(item(row)->text()));
  }
  m_horizontalExtent = widest;
}
