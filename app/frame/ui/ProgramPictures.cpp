/*
 * Paints the banner, section images, about picture and icon with QPainter, from shapes instead of
 * image files. The public functions each create a pixmap, fill its ground and then call the shared
 * helpers for seal, sheet, flags or section symbol. Helpers paint in the painter's current
 * coordinates, and later strokes cover earlier ones, so the order of calls decides what is seen.
 * Some helpers restore the painter and others leave pen and brush changed, so a caller sets its
 * own before drawing on.
 */
#include "ProgramPictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "FlagStrip.h"
#include "ProgramLook.h"

namespace {

const QColor kDeepBlue(16, 58, 112);
const QColor kMidBlue(44, 104, 170);
const QColor kSeal(196, 38, 46);

// Splits the area into equal stripes, side by side when `vertical` is set and otherwise from top
// to bottom. Each edge is computed from the whole length, so the rounding remainder is spread and
// no gap is left: a height of 11 in three stripes gives rows 0-2, 3-6 and 7-10.
void DrawStripes(QPainter& painter, const QRect& area, std::initializer_list<QColor> colours, bool vertical) {
  const int count = static_cast<int>(colours.size());
  int index = 0;
  for (const QColor& colour : colours) {
    QRect part = area;
    if (vertical) {
      part.setLeft(area.left() + area.width() * index / count);
      // QRect's right edge is the last pixel inside it, hence the -1; without it each stripe would
      // reach one pixel into the next.
      part.setRight(area.left() + area.width() * (index + 1) / count - 1);
    } else {
      part.setTop(area.top() + area.height() * index / count);
      part.setBottom(area.top() + area.height() * (index + 1) / count - 1);
    }
    painter.fillRect(part, colour);
    ++index;
  }
}

// Works from back to front: blue ground, white diagonals, red diagonals, white cross, red cross.
// Another order would hide the thin red lines under the white ones.
void DrawUnionFlag(QPainter& painter, const QRect& area) {
  painter.fillRect(area, QColor(1, 33, 105));
  painter.save();
  // The diagonals are three pixels wide and end at the corners, so without the clip they would
  // spill over the flag's edge. The restore at the end removes the clip again.
  painter.setClipRect(area);
  painter.setPen(QPen(Qt::white, 3));
  // bottomRight() is the last pixel inside the area; one more pixel each way reaches the true
  // corner, so the diagonals run symmetrically.
  painter.drawLine(area.topLeft(), area.bottomRight() + QPoint(1, 1));
  painter.drawLine(area.bottomLeft() + QPoint(0, 1), area.topRight() + QPoint(1, 0));
  painter.setPen(QPen(QColor(200, 16, 46), 1));
  painter.drawLine(area.topLeft(), area.bottomRight() + QPoint(1, 1));
  painter.drawLine(area.bottomLeft() + QPoint(0, 1), area.topRight() + QPoint(1, 0));
  const QPoint centre = area.center();
  // Five pixels from centre - 2 reach centre + 2, and the red bar's three from centre - 1 reach
  // centre + 1, which leaves one white pixel on either side.
  painter.fillRect(QRect(area.left(), centre.y() - 2, area.width(), 5), Qt::white);
  painter.fillRect(QRect(centre.x() - 2, area.top(), 5, area.height()), Qt::white);
  painter.fillRect(QRect(area.left(), centre.y() - 1, area.width(), 3), QColor(200, 16, 46));
  painter.fillRect(QRect(centre.x() - 1, area.top(), 3, area.height()), QColor(200, 16, 46));
  painter.restore();
}

// Chooses the flag by language number. A number outside 0 to 6 takes the default branch, so a new
// language needs its own case or it will show that flag.
void DrawFlag(QPainter& painter, int language, const QRect& area) {
  switch (language) {
    case 0:
      DrawStripes(painter, area, {Qt::white, QColor(220, 20, 60)}, false);
      break;
    case 1:
      DrawStripes(painter, area, {Qt::white, QColor(0, 57, 166), QColor(213, 43, 30)}, false);
      break;
    case 2:
      DrawUnionFlag(painter, area);
      break;
    case 3:
      DrawStripes(painter, area, {QColor(0, 35, 149), Qt::white, QColor(237, 41, 57)}, true);
      break;
    case 4:
      DrawStripes(painter, area, {Qt::black, QColor(221, 0, 0), QColor(255, 206, 0)}, false);
      break;
    case 5:
      DrawStripes(painter, area, {Qt::white, QColor(0, 150, 110), QColor(214, 38, 18)}, false);
      break;
    case 6:
      DrawStripes(painter, area, {QColor(0, 146, 70), Qt::white, QColor(206, 43, 55)}, true);
      break;
    default: {
      // The outer bands take a quarter of the height each, rounded down, and the middle takes the
      // rest: a height of 11 gives 2, 7 and 2. The middle is painted over a full ground, so
      // rounding leaves no gap.
      const int band = area.height() / 4;
      painter.fillRect(area, QColor(170, 21, 27));
      painter.fillRect(QRect(area.left(), area.top() + band, area.width(), area.height() - 2 * band),
                       QColor(241, 191, 0));
      break;
    }
  }
  painter.setPen(QColor(90, 90, 90));
  painter.setBrush(Qt::NoBrush);
  // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height, so
  // the outline is shrunk by one to stay on the flag.
  painter.drawRect(area.adjusted(0, 0, -1, -1));
}

// The seal of the program: a red round seal with a white check under a ribbon.
void DrawSeal(QPainter& painter, const QPointF& centre, qreal radius) {
  // Saved because pens, brush and antialiasing change below; the caller gets its painter back as
  // it was.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kSeal.darker(130));
  QPainterPath ribbon;
  // All points are multiples of the radius, so the seal keeps its shape from the smallest icon to
  // the banner. The ribbon is painted before the disc, which then covers its upper ends.
  ribbon.moveTo(centre + QPointF(-radius * 0.55, radius * 0.4));
  ribbon.lineTo(centre + QPointF(-radius * 0.8, radius * 1.5));
  ribbon.lineTo(centre + QPointF(-radius * 0.35, radius * 1.2));
  ribbon.lineTo(centre + QPointF(0, radius * 1.5));
  ribbon.lineTo(centre + QPointF(radius * 0.1, radius * 0.5));
  ribbon.closeSubpath();
  painter.drawPath(ribbon);
  // Mirrors the ribbon about the vertical line through the centre. Qt applies the last transform
  // first, so x becomes 2 * centre.x - x: with centre 46 and radius 26 the tail at 25.2 lands at
  // 66.8.
  painter.drawPath(QTransform().translate(centre.x(), 0).scale(-1, 1).translate(-centre.x(), 0).map(ribbon));
  painter.setBrush(kSeal);
  painter.drawEllipse(centre, radius, radius);
  painter.setPen(QPen(Qt::white, radius * 0.12));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, radius * 0.75, radius * 0.75);
  QPainterPath check;
  check.moveTo(centre + QPointF(-radius * 0.4, 0));
  check.lineTo(centre + QPointF(-radius * 0.1, radius * 0.3));
  check.lineTo(centre + QPointF(radius * 0.45, -radius * 0.35));
  painter.setPen(QPen(Qt::white, radius * 0.18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(check);
  painter.restore();
}

// A sheet of paper with a few lines of text.
void DrawSheet(QPainter& painter, const QRectF& sheet, const QColor& ink) {
  // Pen and brush are not restored here; whatever is drawn after a sheet has to set its own.
  painter.setPen(QPen(ink.darker(150), 1.2));
  painter.setBrush(Qt::white);
  painter.drawRect(sheet);
  painter.setPen(QPen(ink.lighter(130), 1.5));
  // The text lines sit at one to four sixths of the sheet's height, leaving the lower third free,
  // and the fourth ends earlier, like the last line of a paragraph.
  for (int line = 1; line <= 4; ++line) {
    const qreal y = sheet.top() + sheet.height() * line / 6.0;
    painter.drawLine(QPointF(sheet.left() + 5, y), QPointF(sheet.right() - (line == 4 ? 14 : 5), y));
  }
}

// Draws the symbol around the centre of `area`. Horizontal offsets are mostly fixed pixels chosen
// for the section image, where the area is 126 by 54, so another image size calls for checking
// them.
void DrawSectionSymbol(QPainter& painter, Section section, const QRectF& area, const QColor& ink) {
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = area.center();
  switch (section) {
    case Section::Signing: {
      DrawSheet(painter, QRectF(centre.x() - 18, area.top() + 6, 34, area.height() - 12), ink);
      QPainterPath scribble;
      scribble.moveTo(centre.x() - 12, area.bottom() - 14);
      scribble.cubicTo(centre.x() - 6, area.bottom() - 24, centre.x(), area.bottom() - 4, centre.x() + 8,
                       area.bottom() - 16);
      painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(scribble);
      painter.setPen(QPen(ink.darker(140), 4, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(centre.x() + 10, area.bottom() - 18), QPointF(centre.x() + 28, area.top() + 10));
      break;
    }
    case Section::Verification:
      DrawSheet(painter, QRectF(centre.x() - 22, area.top() + 6, 34, area.height() - 12), ink);
      // The seal spans centre + 2 to centre + 26 and the sheet ends at centre + 12, so it must
      // come second to lie over the sheet's edge.
      DrawSeal(painter, QPointF(centre.x() + 14, centre.y() + 2), 12);
      break;
    case Section::Extension:
      DrawSheet(painter, QRectF(centre.x() - 24, area.top() + 10, 30, area.height() - 16), ink);
      // The nearer sheet goes second; its white fill hides the part of the other one that lies
      // behind it.
      DrawSheet(painter, QRectF(centre.x() - 14, area.top() + 5, 30, area.height() - 16), ink);
      painter.setPen(QPen(ink, 5, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(centre.x() + 26, centre.y() - 9), QPointF(centre.x() + 26, centre.y() + 9));
      painter.drawLine(QPointF(centre.x() + 17, centre.y()), QPointF(centre.x() + 35, centre.y()));
      break;
    case Section::Settings: {
      painter.setPen(Qt::NoPen);
      painter.setBrush(ink);
      const qreal outer = area.height() * 0.38;
      for (int tooth = 0; tooth < 8; ++tooth) {
        // Save and restore around each tooth keep the moves and turns from adding up. Eight steps
        // of 45 degrees complete the circle.
        painter.save();
        painter.translate(centre);
        painter.rotate(tooth * 45.0);
        // A tooth is 10 high and starts 4 outside the disc, so its inner 6 pixels are overlapped
        // by the disc drawn next and no seam shows.
        painter.drawRect(QRectF(-4, -outer - 4, 8, 10));
        painter.restore();
      }
      painter.drawEllipse(centre, outer, outer);
      painter.setBrush(Qt::white);
      painter.drawEllipse(centre, outer * 0.4, outer * 0.4);
      break;
    }
    case Section::About: {
      const qreal radius = area.height() * 0.4;
      painter.setPen(Qt::NoPen);
      painter.setBrush(ink);
      painter.drawEllipse(centre, radius, radius);
      QFont font(QStringLiteral("Liberation Serif"));
      // Pixel sizes are whole numbers, so the result is cut: at an area height of 54 the radius is
      // 21.6 and the letter 32 pixels.
      font.setPixelSize(static_cast<int>(radius * 1.5));
      font.setBold(true);
      font.setItalic(true);
      painter.setFont(font);
      painter.setPen(Qt::white);
      painter.drawText(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                       Qt::AlignCenter, QStringLiteral("i"));
      break;
    }
  }
}

}  // namespace

QPixmap BannerPicture(BannerFlags flags) {
  QPixmap banner(kBannerSize);
  QPainter painter(&banner);
  QLinearGradient ground(0, 0, kBannerSize.width(), 0);
  ground.setColorAt(0, kDeepBlue);
  ground.setColorAt(0.55, kMidBlue);
  ground.setColorAt(1, QColor(214, 226, 240));
  // A new pixmap has undefined content, so the ground has to cover all of it before anything else
  // is drawn.
  painter.fillRect(banner.rect(), ground);
  painter.setRenderHint(QPainter::Antialiasing);
  // Faint waves across the banner.
  painter.setPen(QPen(QColor(255, 255, 255, 40), 2));
  // Each wave starts 10 pixels below the one before and ends 12 below it, so the lines spread
  // slightly towards the right.
  for (int wave = 0; wave < 4; ++wave) {
    QPainterPath path;
    path.moveTo(0, 70 + wave * 10);
    path.cubicTo(180, 40 + wave * 12, 360, 110 + wave * 4, kBannerSize.width(), 60 + wave * 12);
    painter.drawPath(path);
  }
  DrawSeal(painter, QPointF(46, 46), 26);
  QFont title(QString::fromLatin1(kProgramFontFamily));
  title.setPixelSize(40);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRect(90, 16, 360, 48), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Korvandel"));
  QFont subtitle(QString::fromLatin1(kProgramFontFamily));
  subtitle.setPixelSize(14);
  painter.setFont(subtitle);
  painter.setPen(QColor(220, 232, 246));
  painter.drawText(QRect(92, 64, 420, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("XAdES"));
  if (flags == BannerFlags::kShown) {
    // Flags are built from whole pixels; with antialiasing their one-pixel lines would blur.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const FlagPlace& place : kFlagPlaces) {
      DrawFlag(painter, place.language, FlagRect(place));
    }
  }
  return banner;
}

QPixmap SectionPicture(Section section, bool active) {
  QPixmap picture(kSectionImageSize);
  // Clears the pixmap so that the corners outside the rounded card stay see-through.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the card's edge, so the active card's two-pixel border needs this
  // one-pixel inset to avoid being cut off.
  const QRectF card = QRectF(picture.rect()).adjusted(1, 1, -1, -1);
  QLinearGradient ground(0, 0, 0, card.height());
  ground.setColorAt(0, active ? QColor(226, 238, 252) : QColor(246, 246, 244));
  ground.setColorAt(1, active ? QColor(176, 204, 236) : QColor(222, 220, 214));
  painter.setPen(QPen(active ? kMidBlue : QColor(170, 168, 160), active ? 2 : 1));
  painter.setBrush(ground);
  painter.drawRoundedRect(card, 8, 8);
  DrawSectionSymbol(painter, section, card.adjusted(4, 4, -4, -4), active ? kMidBlue : QColor(128, 128, 128));
  return picture;
}

QPixmap AboutPicture(QSize size) {
  QPixmap picture(size);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  // The shorter side scales everything, so the drawing keeps its proportions and fits. It is
  // placed from the top left: for 100 by 140 the seal's centre is at 66, 60 with radius 20.
  const qreal side = std::min(size.width(), size.height());
  DrawSheet(painter, QRectF(side * 0.12, side * 0.08, side * 0.55, side * 0.8), kMidBlue);
  DrawSeal(painter, QPointF(side * 0.66, side * 0.6), side * 0.2);
  return picture;
}

QIcon ProgramIcon() {
  QIcon icon;
  // Each size is drawn afresh instead of being scaled from one picture, so edges stay sharp.
  for (int side : {16, 32, 48, 64, 128}) {
    QPixmap picture(side, side);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kDeepBlue);
    painter.drawRoundedRect(QRectF(0, 0, side, side), side * 0.18, side * 0.18);
    // The seal sits above the middle because its ribbon hangs 1.5 radii below the centre: 0.42 +
    // 0.28 * 1.5 puts the tips at 0.84 of the side.
    DrawSeal(painter, QPointF(side * 0.5, side * 0.42), side * 0.28);
    icon.addPixmap(picture);
  }
  return icon;
}
