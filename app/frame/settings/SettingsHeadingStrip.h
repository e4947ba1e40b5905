// The banner of the settings pages: the headings of the four settings pages side by side in the
// language the page shows, each drawn within its horizontal extent and clear of the separator
// lines between them, all in one font size, the page's own heading marked. Clicks are left to
// the page (the banner lets them through), which asks HeadingAt.
#pragma once

#include <QWidget>
#include <optional>

// The settings pages in heading order.
inline constexpr int kHeadingSigning = 0;
inline constexpr int kHeadingVerification = 1;
inline constexpr int kHeadingTimeStamps = 2;
inline constexpr int kHeadingHistory = 3;

// Height of the banner in pixels; the headings' click band is y 3 to 18.
inline constexpr int kHeadingStripHeight = 36;

struct HeadingExtents {
  int a;  // signing from 1 to A
  int b;  // verification from A to B
  int c;  // time stamps from B to C
  int d;  // history from C to D
};

// The extents of the banner of that language (any index outside 1 to 7 gives language 0's).
HeadingExtents HeadingExtentsOf(int language);

// The word of a heading in that language's banner (any index outside 1 to 7 gives language 0's).
QString SettingsHeadingWord(int language, int heading);

// The heading a click at (x, y) of the page falls on: y strictly between 2 and 19 and x strictly
// inside one heading's extent; nothing elsewhere, on the ends included.
std::optional<int> HeadingAt(int language, int x, int y);

class SettingsHeadingStrip final : public QWidget {
 public:
  SettingsHeadingStrip(int ownHeading, QWidget* parent);

  // The language whose banner is drawn.
  void SetLanguage(int language);
  int Language() const { return m_language; }

  // The font a heading is drawn in: one size for all four (the largest up to 9 points at which
  // every heading fits clear of its separators), bold for the page's own.
  QFont HeadingFont(int heading) const;
  // Where a heading's text is drawn, in the banner's pixels.
  QRect HeadingTextRect(int heading) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect HeadingCell(int heading) const;

  int m_ownHeading;
  int m_language = 0;
};
