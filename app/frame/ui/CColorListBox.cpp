#include "CColorListBox.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

constexpr int kColorRole = Qt::UserRole + 1;

QColor Inverse(const QColor& colour) {
  return QColor(255 - colour.red(), 255 - colour.green(), 255 - colour.blue());
}

// Draws each item by the colour rule, on one line, from the item's top-left corner.
class ColorItemDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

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
      painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->setPen(look.text);
    painter->setFont(option.font);
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // As high as a menu check mark, but never lower than the text.
    const int checkHeight = QApplication::style()->pixelMetric(QStyle::PM_IndicatorHeight);
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(checkHeight, option.fontMetrics.height()));
    return size;
  }
};

}  // namespace

QColor ColorOfColorRef(uint32_t colorRef) {
  return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                static_cast<int>((colorRef >> 16) & 0xFF));
}

ColorListItemLook ColorListItemColors(uint32_t itemColor, bool selected, bool disabled,
                                      ColorListDrawAction action, const QPalette& palette) {
  ColorListItemLook look;
  if (!selected) {
    look.fill = palette.color(QPalette::Base);
  } else if (action != ColorListDrawAction::FocusChange) {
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

CColorListBox::CColorListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new ColorItemDelegate(this));
}

int CColorListBox::StringWidth(const QString& text) const { return fontMetrics().horizontalAdvance(text) + 3; }

int CColorListBox::AddString(const QString& text) { return InsertString(count(), text); }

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

int CColorListBox::DeleteString(int index) {
  if (index < 0 || index >= count()) {
    return -1;
  }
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
