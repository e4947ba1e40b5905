// The coloured controls: the list's colour rule and its drawing, the horizontal extents, the
// static that is never filled while transparent, the edit box's two colours and brushes, and
// the browse button.
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QScrollBar>
#include <QTest>

#include "CColorListBox.h"
#include "CHScrollListBox.h"
#include "CMyButton.h"
#include "CMyColorStatic.h"
#include "CMyEdit.h"
#include "FrameColors.h"
#include "WaitDeadline.h"

namespace {

constexpr uint32_t kRed = 0x0000FF;  // COLORREF 0x00BBGGRR
// Green lies in the middle byte, so this is RGB (0, 128, 0), the fill the green rows expect when
// selected.
constexpr uint32_t kGreen = 0x008000;

// Fixed colours, so that the expected values in the tests do not depend on the palette of the
// desktop or style they run under.
QPalette SystemPalette() {
  QPalette palette;
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Highlight, QColor(0, 0, 128));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  // Must follow the plain Text line: setColor without a group writes every group and would
  // overwrite the disabled grey with black.
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
  return palette;
}

}  // namespace

class ControlsTest : public QObject {
  Q_OBJECT

 private slots:
  // The action travels as an int and is cast back in colourRule, so the enum needs no metatype for
  // the data table.
  void colourRule_data() {
    QTest::addColumn<uint>("colour");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<int>("action");
    QTest::addColumn<QColor>("fill");  // invalid: not filled
    QTest::addColumn<QColor>("text");
    const int entire = int(ColorListDrawAction::Entire);
    const int focus = int(ColorListDrawAction::FocusChange);
    const int selection = int(ColorListDrawAction::SelectionChange);
    // The text on a selected coloured item is the inverse of its fill: 255-255, 255-0, 255-0 gives
    // cyan (0, 255, 255).
    QTest::newRow("red, selected: on red, cyan text") << uint(kRed) << true << false << entire << QColor(255, 0, 0) << QColor(0, 255, 255);
    QTest::newRow("red, selection change") << uint(kRed) << true << false << selection << QColor(255, 0, 0) << QColor(0, 255, 255);
    // With only the focus changing there is no fill, yet the text colour is still worked out as
    // for a selected item.
    QTest::newRow("red, selected, focus only: not filled") << uint(kRed) << true << false << focus << QColor() << QColor(0, 255, 255);
    QTest::newRow("red, unselected") << uint(kRed) << false << false << entire << QColor(Qt::white) << QColor(255, 0, 0);
    // Disabled grey takes the place of the item's own text colour only while it is unselected; the
    // next row shows selection winning over disabled, with (0, 128, 0) inverted to (255, 127,
    // 255).
    QTest::newRow("green, disabled") << uint(kGreen) << false << true << entire << QColor(Qt::white) << QColor(128, 128, 128);
    QTest::newRow("green, selected and disabled") << uint(kGreen) << true << true << entire << QColor(0, 128, 0) << QColor(255, 127, 255);
    // A colour of 0 stands for the system colours and not for a black item, so the selection here
    // takes Highlight and HighlightedText from the palette instead of an inverted black.
    QTest::newRow("system colours, selected") << 0u << true << false << entire << QColor(0, 0, 128) << QColor(Qt::white);
    QTest::newRow("system colours, disabled") << 0u << false << true << entire << QColor(Qt::white) << QColor(128, 128, 128);
    QTest::newRow("system colours") << 0u << false << false << entire << QColor(Qt::white) << QColor(Qt::black);
  }

  void colourRule() {
    QFETCH(uint, colour);
    QFETCH(bool, selected);
    QFETCH(bool, disabled);
    QFETCH(int, action);
    QFETCH(QColor, fill);
    QFETCH(QColor, text);
    const ColorListItemLook look =
        ColorListItemColors(colour, selected, disabled, static_cast<ColorListDrawAction>(action), SystemPalette());
    // A failed QCOMPARE leaves the function, so the optional is dereferenced below only when it
    // holds a colour.
    QCOMPARE(look.fill.has_value(), fill.isValid());
    if (fill.isValid()) {
      QCOMPARE(*look.fill, fill);
    }
    QCOMPARE(look.text, text);
  }

  // Drawn for real: the selected red item lies on red with cyan text; the black item on white.
  void selectedItemIsDrawnInItsColour() {
    CColorListBox list;
    list.setPalette(SystemPalette());
    list.resize(200, 120);
    list.AddString(QStringLiteral("WWWWWWWW"));
    list.SetItemData(0, kRed);
    list.AddString(QStringLiteral("WWWWWWWW"));
    // The red fill checked below needs row 0 to be selected by this as well as made current. The
    // second item keeps no colour data and stays unselected, hence its white ground.
    list.setCurrentRow(0);
    const QImage picture = list.grab().toImage();
    // Item rectangles are in viewport coordinates while the picture shows the whole widget, frame
    // included, so they are shifted by the viewport's position.
    const QRect first = list.visualItemRect(list.item(0)).translated(list.viewport()->pos());
    const QRect second = list.visualItemRect(list.item(1)).translated(list.viewport()->pos());
    // Sampled near the right edge, beyond the end of the text, so that the pixel shows the fill
    // and not a glyph.
    QCOMPARE(QColor(picture.pixel(first.right() - 4, first.center().y())), QColor(255, 0, 0));
    QCOMPARE(QColor(picture.pixel(second.right() - 4, second.center().y())), QColor(Qt::white));
    bool cyanText = false;
    // Only an exact cyan counts. Smoothed glyph edges blend with the red, so the scan covers an
    // area instead of testing one fixed point, and stops at the first match.
    for (int x = first.left(); x < first.left() + 60 && !cyanText; ++x) {
      for (int y = first.top() + 1; y < first.bottom() && !cyanText; ++y) {
        cyanText = QColor(picture.pixel(x, y)) == QColor(0, 255, 255);
      }
    }
    QVERIFY(cyanText);
  }

  // The extent follows the widest string: deleting it shrinks to the widest left, emptying
  // gives 0, a reset gives 0.
  void colourListExtent() {
    CColorListBox list;
    const QString narrow = QStringLiteral("ab");
    const QString wide = QStringLiteral("a much wider string than the rest");
    list.AddString(narrow);
    QCOMPARE(list.HorizontalExtent(), list.StringWidth(narrow));
    // The extent is the text's advance plus 3 pixels; the wrapping test takes the same 3 off the
    // viewport width.
    QCOMPARE(list.StringWidth(narrow), list.fontMetrics().horizontalAdvance(narrow) + 3);
    QCOMPARE(list.InsertString(0, wide), 0);
    QCOMPARE(list.HorizontalExtent(), list.StringWidth(wide));
    // Row 0 is the wide string inserted above, so the extent has to be found again from the
    // strings that remain.
    list.DeleteString(0);
    QCOMPARE(list.HorizontalExtent(), list.StringWidth(narrow));
    list.DeleteString(0);
    QCOMPARE(list.HorizontalExtent(), 0);
    // Deleting from an empty list is answered with -1 and leaves the list usable, as the steps
    // after it show.
    QCOMPARE(list.DeleteString(0), -1);
    // Makes the extent non-zero again; otherwise the 0 after the reset would prove nothing.
    list.AddString(wide);
    list.ResetContent();
    QCOMPARE(list.HorizontalExtent(), 0);
    QCOMPARE(list.count(), 0);
  }

  // A line wider than the list wraps at word boundaries (a word alone wider than the list, such
  // as a path, inside itself), so its whole text stands in view without a horizontal scroll.
  void colourListWrapsLongLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("words");  // broken only between words
    QTest::newRow("a long reason")
        << QStringLiteral("The certificate was revoked before the signing time, by the responder of the issuing authority")
        << true;
    QTest::newRow("a long path") << QStringLiteral("/home/user/Dokumenty/umowy/2026/umowa-dzierzawy-lokalu-uzytkowego.txt.xades")
                                 << false;
    QTest::newRow("a short line") << QStringLiteral("Valid") << true;
    // Empty text still has to give one line, since its advance of 0 fits any width.
    QTest::newRow("an empty line") << QString() << true;
    // Without a space there is no word boundary to use, so the breaks must fall inside the word.
    QTest::newRow("one very long word") << QString(300, QLatin1Char('W')) << false;
    QTest::newRow("right-to-left words")
        << QString::fromUtf8("\xd7\x94\xd7\x97\xd7\xaa\xd7\x99\xd7\x9e\xd7\x94 \xd7\x91\xd7\x95\xd7\x98\xd7\x9c\xd7\x94 "
                             "\xd7\x9c\xd7\xa4\xd7\xa0\xd7\x99 \xd7\x96\xd7\x9e\xd7\x9f \xd7\x94\xd7\x97\xd7\xaa\xd7\x99\xd7\x9e\xd7\x94 "
                             "\xd7\xa2\xd7\x9c \xd7\x99\xd7\x93\xd7\x99 \xd7\x94\xd7\xa8\xd7\xa9\xd7\x95\xd7\xaa \xd7\x94\xd7\x9e\xd7\xa0\xd7\xa4\xd7\x99\xd7\xa7\xd7\x94 "
                             "\xd7\xa9\xd7\x9c \xd7\x94\xd7\xaa\xd7\xa2\xd7\x95\xd7\x93\xd7\x94")
        << true;
  }
  void colourListWrapsLongLines() {
    QFETCH(QString, text);
    QFETCH(bool, words);
    CColorListBox list;
    list.resize(200, 300);
    list.show();
    // The viewport width is read only once the window is exposed, when the layout has settled; the
    // expected lines are worked out from that width.
    QVERIFY(QTest::qWaitForWindowExposed(&list, kz4test::kWaitDeadlineMs));
    list.AddString(text);
    const int width = list.viewport()->width() - 3;
    const QStringList lines = WrappedItemLines(list.font(), text, width);
    // The lines joined without a separator must give back the text, so wrapping may neither drop
    // nor add a character, not even the space at a break.
    QCOMPARE(lines.join(QString()), text);
    const bool fits = list.fontMetrics().horizontalAdvance(text) <= width;
    // Works both ways: a text that fits must stay on one line, and one that does not must be
    // broken.
    QCOMPARE(lines.size() == 1, fits);
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // Trimmed, because the space kept at the end of a broken line may hang over the edge without
      // hiding any text.
      QVERIFY2(list.fontMetrics().horizontalAdvance(lines[i].trimmed()) <= width, qPrintable(lines[i]));
      // The last line is left out, as it ends with the text itself and not at a break.
      if (words && i + 1 < lines.size()) {
        QVERIFY2(lines[i].endsWith(QLatin1Char(' ')), qPrintable(lines[i]));
      }
    }
    // The item is as high as its lines, and nothing lies out of view to the right.
    if (lines.size() > 1) {
      // Retried, since the new row height may arrive only with a later layout pass. Three lines in
      // a font 15 pixels high, for example, must give an item of 45.
      QTRY_COMPARE_WITH_TIMEOUT(list.visualItemRect(list.item(0)).height(),
                                static_cast<int>(lines.size()) * list.fontMetrics().height(), kz4test::kWaitDeadlineMs);
    } else {
      QVERIFY(list.visualItemRect(list.item(0)).height() < 2 * list.fontMetrics().height());
    }
    QVERIFY(list.visualItemRect(list.item(0)).width() <= list.viewport()->width());
    QVERIFY(!list.horizontalScrollBar()->isVisible());
  }

  // Unlike the colour list, this one keeps the largest extent it has been given: the much narrower
  // "x" must not lower it.
  void scrollListExtentOnlyGrows() {
    CHScrollListBox list;
    const QString wide = QStringLiteral("C:/a rather long folder name/file.xades");
    list.UpdateHorizontalExtent(wide);
    const int widest = list.fontMetrics().horizontalAdvance(wide) + 3;
    QCOMPARE(list.WidestExtent(), widest);
    list.UpdateHorizontalExtent(QStringLiteral("x"));
    QCOMPARE(list.WidestExtent(), widest);
  }

  // All four combinations, which amount to filled = fill and not transparent.
  void colourStatic_data() {
    QTest::addColumn<bool>("fill");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<bool>("filled");
    QTest::newRow("fill") << true << false << true;
    QTest::newRow("fill but transparent") << true << true << false;
    QTest::newRow("transparent") << false << true << false;
    QTest::newRow("neither") << false << false << false;
  }

  // Only a static set to fill and not transparent paints its background colour.
  void colourStatic() {
    QFETCH(bool, fill);
    QFETCH(bool, transparent);
    QFETCH(bool, filled);
    // A white parent gives the unfilled cases a known colour to show through the label.
    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette groundColours = ground.palette();
    groundColours.setColor(QPalette::Window, Qt::white);
    ground.setPalette(groundColours);
    ground.resize(120, 40);
    // Owned by the parent widget, which deletes it when the test ends.
    auto* label = new CMyColorStatic(&ground);
    label->setGeometry(0, 0, 120, 40);
    label->m_backColor = QColor(0, 0, 255);
    label->m_textColor = Qt::black;
    label->m_bFillBackground = fill;
    label->m_bTransparent = transparent;
    label->ApplyColors();
    // Grabbing the parent paints the label over it. It has to come before FilledOnLastPaint, which
    // reports on a paint that has taken place.
    const QImage picture = ground.grab().toImage();
    QCOMPARE(label->FilledOnLastPaint(), filled);
    QCOMPARE(QColor(picture.pixel(110, 30)), filled ? QColor(0, 0, 255) : QColor(Qt::white));
  }

  // Disabling turns the box grey at once; switching back and forth makes no further brushes.
  void editColours() {
    CMyEdit edit;
    edit.resize(120, 24);
    QCOMPARE(edit.BackgroundColor(), QColor(Qt::white));
    // The middle of an empty 120 by 24 box, so neither the frame nor any text is hit.
    QCOMPARE(QColor(edit.grab().toImage().pixel(60, 12)), QColor(Qt::white));
    edit.setEnabled(false);
    QCOMPARE(edit.BackgroundColor(), PanelColor());
    QCOMPARE(QColor(edit.grab().toImage().pixel(60, 12)), PanelColor());
    // Both colours have been in use by now, so the count must still be 2 after five more switches.
    for (int round = 0; round < 5; ++round) {
      edit.setEnabled(true);
      edit.setEnabled(false);
      edit.grab();
    }
    QCOMPARE(edit.BrushCount(), size_t{2});
    edit.setEnabled(true);
    QCOMPARE(QColor(edit.grab().toImage().pixel(60, 12)), QColor(Qt::white));
  }

  // A browse button reports its owner data and row on release; a plain button does not.
  void browseButton() {
    // Only its address matters: the button must hand the same pointer back.
    int owner = 0;
    std::vector<std::pair<void*, int>> calls;
    CMyButton browse;
    browse.m_nKind = kBrowseButtonKind;
    browse.m_nRow = 4;
    browse.m_pOwnerData = &owner;
    browse.m_browseForFile = [&calls](void* data, int row) { calls.emplace_back(data, row); };
    browse.resize(30, 20);
    QTest::mouseClick(&browse, Qt::LeftButton);
    // Given the same callback but no kind, so a total of one call shows that the kind decides
    // whether a release is reported.
    CMyButton plain;
    plain.m_browseForFile = [&calls](void* data, int row) { calls.emplace_back(data, row); };
    plain.resize(30, 20);
    QTest::mouseClick(&plain, Qt::LeftButton);
    QCOMPARE(calls.size(), size_t{1});
    QVERIFY(calls[0].first == &owner);
    QCOMPARE(calls[0].second, 4);
  }
};

// Supplies main with a QApplication, which widgets need, and runs the slots. The moc include after
// it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"
