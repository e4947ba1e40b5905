// A list whose items each carry their own text colour (a COLORREF, 0x00BBGGRR; 0 means the
// system colours), with a horizontal extent that follows its widest string. An item wider than
// the list wraps onto further lines at word boundaries, so that its whole text stands in view.
#pragma once

#include <QColor>
#include <QListWidget>
#include <QStringList>
#include <cstdint>
#include <optional>

class QFont;
class QPalette;

// How one item is drawn: the background fill (none leaves it as it is) and the text colour.
struct ColorListItemLook {
  std::optional<QColor> fill;
  QColor text;
};

// What a draw request asks for: the whole item, a selection change or only the focus frame.
enum class ColorListDrawAction { Entire, SelectionChange, FocusChange };

// The colour rule: a selected item is filled with its own colour and shows the inverse text
// colour; colour 0 uses the palette's highlight, grey and window-text colours.
ColorListItemLook ColorListItemColors(uint32_t itemColor, bool selected, bool disabled,
                                      ColorListDrawAction action, const QPalette& palette);
QColor ColorOfColorRef(uint32_t colorRef);

// The lines an item's text takes in `width` pixels of `font`: broken at word boundaries, inside a
// word only where the word alone is wider (a long path). Joined again they give the text.
QStringList WrappedItemLines(const QFont& font, const QString& text, int width);

class CColorListBox : public QListWidget {
 public:
  explicit CColorListBox(QWidget* parent = nullptr);

  // The list's string operations, each keeping the horizontal extent; they give the item's
  // index, or -1 when the list did not accept the call.
  int AddString(const QString& text);
  int InsertString(int index, const QString& text);
  int DeleteString(int index);
  void ResetContent();
  // The item's colour; 0 for the system colours.
  void SetItemData(int index, uint32_t colorRef);
  uint32_t GetItemData(int index) const;

  // Widest string in pixels (text width + 3), as kept by the string operations.
  int HorizontalExtent() const { return m_horizontalExtent; }
  int StringWidth(const QString& text) const;

 private:
  void RecomputeExtent();

  int m_horizontalExtent = 0;
};
