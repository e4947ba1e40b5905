/*
 * Draws the row of four settings headings and tells which of them a point falls on. One table of x
 * bounds per language feeds both the painting and HeadingAt, so a click lands on the heading the
 * user sees as long as both use the same language. The widget stores just the language and its own
 * heading; cells, font and text positions are worked out from these on each call, so a language
 * change needs only a repaint.
 */
#include "SettingsHeadingStrip.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <array>

namespace {

// Rows are indexed by language number, in the same order as kHeadings. Each row must ascend, since
// neighbouring values are subtracted to get a cell's width.
constexpr std::array<HeadingExtents, 8> kExtents = {{
    {46, 114, 263, 311},  // Polish, and any language without its own banner
    {55, 186, 327, 386},  // Russian
    {60, 123, 243, 293},  // English
    {60, 123, 258, 320},  // French
    {69, 139, 261, 311},  // German
    {50, 111, 272, 330},  // Bulgarian
    {44, 88, 252, 314},   // Italian
    {44, 110, 272, 323},  // Spanish
}};

// The words of each language's banner, in heading order: part of the picture, like the
// banner bitmaps they stand for, so they are not screen texts.
const std::array<std::array<const char16_t*, 4>, 8> kHeadings = {{
    {u"Podpis", u"Weryfikacja", u"Znaczniki czasu", u"Historia"},
    {u"Подпись", u"Проверка подписи", u"Штампы времени", u"История"},
    {u"Signing", u"Verification", u"Time stamps", u"History"},
    {u"Signature", u"Vérification", u"Horodatage", u"Historique"},
    {u"Signieren", u"Prüfung", u"Zeitstempel", u"Verlauf"},
    {u"Подпис", u"Проверка", u"Времеви печати", u"История"},
    {u"Firma", u"Verifica", u"Marche temporali", u"Cronologia"},
    {u"Firma", u"Verificación", u"Sellos de tiempo", u"Historial"},
}};

constexpr int kBandTop = 2;
constexpr int kBandBottom = 19;
// Pixels kept free between a heading's text and the separator lines at its ends.
constexpr int kClearance = 3;
constexpr qreal kLargestPoints = 9;
constexpr qreal kSmallestPoints = 5;

// The range is checked before the cast, so -1 or 8 gives row 0 instead of an index past the
// tables.
size_t LanguageRow(int language) {
  return language >= 1 && language <= 7 ? static_cast<size_t>(language) : 0;
}

}  // namespace

HeadingExtents HeadingExtentsOf(int language) { return kExtents[LanguageRow(language)]; }

// Only the language is range-checked; the heading must be 0 to 3.
QString SettingsHeadingWord(int language, int heading) {
  return QString::fromUtf16(kHeadings[LanguageRow(language)][static_cast<size_t>(heading)]);
}

std::optional<int> HeadingAt(int language, int x, int y) {
  if (y <= kBandTop || y >= kBandBottom) {
    return std::nullopt;
  }
  const HeadingExtents e = HeadingExtentsOf(language);
  const int bounds[] = {1, e.a, e.b, e.c, e.d};
  for (int heading = 0; heading < 4; ++heading) {
    // Both ends are excluded, so a click on a separator hits nothing: in language 0, x = 46 gives
    // no heading and x = 47 gives heading 1.
    if (x > bounds[heading] && x < bounds[heading + 1]) {
      return heading;
    }
  }
  return std::nullopt;
}

SettingsHeadingStrip::SettingsHeadingStrip(int ownHeading, QWidget* parent)
    : QWidget(parent), m_ownHeading(ownHeading) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedHeight(kHeadingStripHeight);
}

void SettingsHeadingStrip::SetLanguage(int language) {
  m_language = language;
  update();
}

QRect SettingsHeadingStrip::HeadingCell(int heading) const {
  const HeadingExtents e = HeadingExtentsOf(m_language);
  const int bounds[] = {1, e.a, e.b, e.c, e.d};
  return QRect(bounds[heading], kBandTop, bounds[heading + 1] - bounds[heading], kBandBottom - kBandTop);
}

QFont SettingsHeadingStrip::HeadingFont(int heading) const {
  QFont font = this->font();
  qreal points = kLargestPoints;
  for (; points > kSmallestPoints; points -= 0.5) {
    font.setPointSizeF(points);
    bool allFit = true;
    for (int other = 0; other < 4 && allFit; ++other) {
      const QString word = SettingsHeadingWord(m_language, other);
      const int room = HeadingCell(other).width() - 2 * kClearance;
      // Both weights are measured for each word, so the size does not depend on which heading is
      // the page's own.
      for (const bool bold : {false, true}) {
        font.setBold(bold);
        allFit = allFit && QFontMetrics(font).horizontalAdvance(word) <= room;
      }
    }
    if (allFit) {
      break;
    }
  }
  // When no size down to 5.5 fits, the loop ends with points at 5, which is used unmeasured. The
  // weight is set again because measuring leaves the font bold.
  font.setPointSizeF(points);
  font.setBold(heading == m_ownHeading);
  return font;
}

QRect SettingsHeadingStrip::HeadingTextRect(int heading) const {
  const QString word = SettingsHeadingWord(m_language, heading);
  return QFontMetrics(HeadingFont(heading)).boundingRect(HeadingCell(heading), Qt::AlignCenter, word);
}

void SettingsHeadingStrip::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QLinearGradient background(0, 0, 0, height());
  background.setColorAt(0, QColor(54, 84, 128));
  background.setColorAt(1, QColor(96, 128, 172));
  painter.fillRect(rect(), background);

  for (int heading = 0; heading < 4; ++heading) {
    const QRect cell = HeadingCell(heading);
    const bool own = heading == m_ownHeading;
    if (own) {
      painter.fillRect(cell, QColor(212, 208, 200));
    }
    painter.setFont(HeadingFont(heading));
    painter.setPen(own ? QColor(32, 32, 32) : QColor(255, 255, 255));
    painter.drawText(cell, Qt::AlignCenter, SettingsHeadingWord(m_language, heading));
    painter.setPen(QColor(212, 208, 200));
    // QRect::right() would be one pixel short of the next bound; left plus width meets it, as 46 +
    // 68 = 114 for heading 1 in language 0.
    const int separator = cell.left() + cell.width();
    painter.drawLine(separator, kBandTop, separator, kBandBottom - 1);
  }
  // Under the headings a band of the page colour runs from the own heading across the banner.
  painter.fillRect(QRect(0, kBandBottom, width(), height() - kBandBottom), QColor(212, 208, 200));
}
