// The editable list under the offscreen platform, driven by mouse and keyboard: which behaviour
// a click opens, ranges that reach to the end, the drop-down's choice, Escape and closing, the
// edit box's maximum length and cancel, what the owner is told, the Delete key, the hints and the
// "..." buttons across scrolling and resizing.
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include "CComboItem.h"
#include "CEditItem.h"
#include "CEditList.h"
#include "CMyButton.h"
#include "ScriptedDialogServices.h"
#include "WaitDeadline.h"

namespace {

struct EndOfEdit {
  int row;
  int column;
  std::optional<QString> text;
  bool operator==(const EndOfEdit&) const = default;
};

const QStringList kLockChoices = {QStringLiteral("Nie"), QStringLiteral("Tak")};

}  // namespace

Q_DECLARE_METATYPE(CellRange)
Q_DECLARE_METATYPE(std::vector<EndOfEdit>)

class EditListTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_list = std::make_unique<CEditList>();
    m_list->setColumnCount(4);
    m_list->setHorizontalHeaderLabels({"Wystawca", "Adres", "Odcisk", "Blokada"});
    for (int row = 0; row < 4; ++row) {
      m_list->InsertRow(row, QStringLiteral("wystawca %1").arg(row));
      m_list->SetCellText(row, 1, QStringLiteral("http://127.0.0.1/%1").arg(row));
      m_list->SetCellText(row, 3, kLockChoices[row % 2]);
    }
    m_ends.clear();
    m_list->m_endOfEditing = [this](int row, int column, const std::optional<QString>& text) {
      m_ends.push_back(EndOfEdit{row, column, text});
    };
    m_list->resize(480, 240);
    m_list->show();
    m_list->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_list.get(), kz4test::kWaitDeadlineMs));
    m_dialogs = std::make_unique<ScriptedDialogServices>();
    m_installed = std::make_unique<ScopedDialogServices>(*m_dialogs);
  }

  void cleanup() {
    m_installed.reset();
    m_list.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void rangeHoldsCells_data() {
    QTest::addColumn<CellRange>("range");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("holds");
    QTest::newRow("inside") << CellRange{1, 2, 3, 5} << 4 << 2 << true;
    QTest::newRow("corners") << CellRange{1, 2, 3, 5} << 5 << 1 << true;
    QTest::newRow("row above") << CellRange{1, 2, 3, 5} << 2 << 1 << false;
    QTest::newRow("row below") << CellRange{1, 2, 3, 5} << 6 << 1 << false;
    QTest::newRow("column left") << CellRange{1, 2, 3, 5} << 4 << 0 << false;
    QTest::newRow("column right") << CellRange{1, 2, 3, 5} << 4 << 3 << false;
    QTest::newRow("rows to the end") << CellRange{3, 3, 0, -1} << 100000 << 3 << true;
    QTest::newRow("columns to the end") << CellRange{2, -1, 0, 0} << 0 << 40 << true;
    QTest::newRow("to the end, before the start") << CellRange{3, -1, 2, -1} << 1 << 3 << false;
  }

  void rangeHoldsCells() {
    QFETCH(CellRange, range);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, holds);
    QCOMPARE(range.Holds(row, column), holds);
  }

  void clickOpensTheStrongestBehaviour_data() {
    QTest::addColumn<QString>("registered");  // in order: c drop-down, e edit box, h hint
    QTest::addColumn<QString>("opens");       // combo, edit, hint or nothing
    QTest::newRow("edit box alone") << "e" << "edit";
    QTest::newRow("drop-down alone") << "c" << "combo";
    QTest::newRow("drop-down beats an older edit box") << "ce" << "combo";
    QTest::newRow("drop-down beats a newer edit box") << "ec" << "combo";
    QTest::newRow("hint beats both") << "ech" << "hint";
    QTest::newRow("hint registered first beats both") << "hce" << "hint";
    QTest::newRow("nothing registered") << "" << "nothing";
  }

  // Overlapping ranges over one cell: a hint wins over a drop-down, a drop-down over an edit box,
  // whatever the order they were registered in.
  void clickOpensTheStrongestBehaviour() {
    QFETCH(QString, registered);
    QFETCH(QString, opens);
    const CellRange range{1, 3, 0, -1};
    m_list->SetCurrentRange(&range);
    for (const QChar kind : registered) {
      if (kind == 'c') {
        m_list->AddComboEditor(kLockChoices);
      } else if (kind == 'e') {
        m_list->AddEditBox(-1);
      } else {
        m_list->AddHint({u"pierwsza", u"druga", u"trzecia"}, {u"Uwaga 1", u"Uwaga 2", u"Uwaga 3"});
      }
    }
    ClickCell(1, 3);
    QWidget* editor = m_list->OpenEditor();
    QCOMPARE(dynamic_cast<CComboItem*>(editor) != nullptr, opens == "combo");
    QCOMPARE(dynamic_cast<CEditItem*>(editor) != nullptr, opens == "edit");
    QCOMPARE(m_dialogs->AskedCount(), size_t{opens == "hint" ? 1u : 0u});
    if (opens == "nothing") {
      QVERIFY(m_list->hasFocus());
    }
    if (editor != nullptr) {
      QCOMPARE(editor->geometry().topLeft(), m_list->visualRect(m_list->model()->index(1, 3)).topLeft());
      QVERIFY(editor->hasFocus() || QApplication::activePopupWidget() != nullptr);
    }
  }

  // Among ranges of one kind the newest wins: a later drop-down with other choices is opened.
  void newestOfOneKindWins() {
    const CellRange range{3, 3, 0, -1};
    m_list->SetCurrentRange(&range);
    m_list->AddComboEditor(kLockChoices);
    m_list->AddComboEditor({QStringLiteral("No"), QStringLiteral("Yes")});
    ClickCell(0, 3);
    auto* combo = dynamic_cast<CComboItem*>(m_list->OpenEditor());
    QVERIFY(combo != nullptr);
    QCOMPARE(combo->itemText(1), QStringLiteral("Yes"));
  }

  void rangeToTheEndCoversLaterRows_data() {
    QTest::addColumn<int>("lastRow");
    QTest::addColumn<int>("clickedRow");
    QTest::addColumn<bool>("opens");
    QTest::newRow("to -1, a row added later") << -1 << 6 << true;
    QTest::newRow("to -1, the last row added") << -1 << 9 << true;
    QTest::newRow("to 3, a row added later") << 3 << 6 << false;
    QTest::newRow("to 3, its last row") << 3 << 3 << true;
  }

  // A range to -1 reaches rows added after it was registered; a fixed range does not.
  void rangeToTheEndCoversLaterRows() {
    QFETCH(int, lastRow);
    QFETCH(int, clickedRow);
    QFETCH(bool, opens);
    const CellRange range{3, 3, 0, lastRow};
    m_list->SetCurrentRange(&range);
    m_list->AddComboEditor(kLockChoices);
    for (int row = 4; row < 10; ++row) {
      m_list->InsertRow(row, QStringLiteral("later %1").arg(row));
    }
    ClickCell(clickedRow, 3);
    QCOMPARE(dynamic_cast<CComboItem*>(m_list->OpenEditor()) != nullptr, opens);
  }

  void dropDownPreselectsTheMatchingChoice_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<int>("selected");
    QTest::newRow("exact") << "Tak" << 1;
    QTest::newRow("beginning, other case") << "ni" << 0;
    QTest::newRow("no match") << "Może" << -1;
    QTest::newRow("longer than a choice") << "Także" << -1;
  }

  // The drop-down opens dropped, with the first choice that begins with the cell's text, or with
  // no choice when none does.
  void dropDownPreselectsTheMatchingChoice() {
    QFETCH(QString, cell);
    QFETCH(int, selected);
    RegisterLockDropDown();
    m_list->SetCellText(2, 3, cell);
    ClickCell(2, 3);
    auto* combo = dynamic_cast<CComboItem*>(m_list->OpenEditor());
    QVERIFY(combo != nullptr);
    QCOMPARE(combo->currentIndex(), selected);
    QVERIFY(combo->view()->isVisible());
    QCOMPARE(combo->count(), 2);
  }

  void dropDownEnds_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("action");  // choose, escape, close
    QTest::addColumn<QString>("after");
    QTest::addColumn<std::vector<EndOfEdit>>("told");  // what the owner hears, in order
    const QString tak = QStringLiteral("Tak");
    QTest::newRow("choice clicked") << "Nie" << "choose" << tak << std::vector<EndOfEdit>{{2, 3, tak}};
    // The preselected choice left with Escape is told without a text.
    QTest::newRow("Escape in the dropped list")
        << "Nie" << "escape" << "Nie" << std::vector<EndOfEdit>{{2, 3, std::nullopt}};
    // With no choice there is nothing to tell.
    QTest::newRow("closed with no choice") << "Może" << "close" << "Może" << std::vector<EndOfEdit>{};
    QTest::newRow("closed with the preselected choice")
        << "T" << "close" << tak << std::vector<EndOfEdit>{{2, 3, tak}};
  }

  // A clicked choice goes into the cell and to the owner; Escape, or closing the list when
  // nothing was chosen, leaves the cell as it was. Either way the drop-down goes away.
  void dropDownEnds() {
    QFETCH(QString, cell);
    QFETCH(QString, action);
    QFETCH(QString, after);
    QFETCH(std::vector<EndOfEdit>, told);
    RegisterLockDropDown();
    m_list->SetCellText(2, 3, cell);
    ClickCell(2, 3);
    QPointer<CComboItem> combo = dynamic_cast<CComboItem*>(m_list->OpenEditor());
    QVERIFY(combo != nullptr);
    QAbstractItemView* dropped = combo->view();
    if (action == "choose") {
      QTest::mouseClick(dropped->viewport(), Qt::LeftButton, Qt::NoModifier,
                        dropped->visualRect(dropped->model()->index(1, 0)).center());
    } else if (action == "escape") {
      QTest::keyClick(dropped, Qt::Key_Down);
      QTest::keyClick(dropped, Qt::Key_Escape);
    } else {
      combo->hidePopup();
    }
    QTRY_VERIFY_WITH_TIMEOUT(combo.isNull(), kz4test::kWaitDeadlineMs);
    // The focus is back on the list (its window need not be active again after the popup).
    QCOMPARE(m_list->focusWidget(), static_cast<QWidget*>(m_list.get()));
    QCOMPARE(m_list->CellText(2, 3), after);
    QCOMPARE(m_ends, told);
  }

  // Escape typed in the box itself (its list closed) cancels: the cell keeps its text and the
  // owner is told of an edit without a text.
  void escapeInTheBoxCancels() {
    RegisterLockDropDown();
    ClickCell(0, 3);
    auto* combo = dynamic_cast<CComboItem*>(m_list->OpenEditor());
    QVERIFY(combo != nullptr);
    QPointer<CComboItem> alive = combo;
    // The list closed by the window system, not by a choice: the box keeps the focus.
    combo->view()->parentWidget()->hide();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), kz4test::kWaitDeadlineMs);
    QCOMPARE(m_list->CellText(0, 3), QStringLiteral("Nie"));
    QCOMPARE(m_ends, (std::vector<EndOfEdit>{{0, 3, std::nullopt}}));
  }

  void editBoxEnds_data() {
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("endKey");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("told");  // "-": told without a text
    QTest::newRow("Enter, no limit") << -1 << "abcdefgh" << int(Qt::Key_Return) << "abcdefgh" << "abcdefgh";
    QTest::newRow("Enter, past the maximum") << 5 << "abcdefgh" << int(Qt::Key_Return) << "abcde" << "abcde";
    QTest::newRow("Enter, at the maximum") << 5 << "abcde" << int(Qt::Key_Enter) << "abcde" << "abcde";
    QTest::newRow("Escape") << -1 << "abc" << int(Qt::Key_Escape) << "wystawca 1" << "-";
    QTest::newRow("Escape past the maximum") << 2 << "abc" << int(Qt::Key_Escape) << "wystawca 1" << "-";
  }

  // Typing into an empty edit box: a text past the maximum reverts to the last accepted one;
  // Enter stores it and tells the owner the row, column and text; Escape leaves the cell as it
  // was and tells the owner of an edit without a text.
  void editBoxEnds() {
    QFETCH(int, maxLength);
    QFETCH(QString, typed);
    QFETCH(int, endKey);
    QFETCH(QString, cell);
    QFETCH(QString, told);
    const CellRange range{0, 0, 0, -1};
    m_list->SetCurrentRange(&range);
    m_list->AddEditBox(maxLength);
    ClickCell(1, 0);
    QPointer<CEditItem> edit = dynamic_cast<CEditItem*>(m_list->OpenEditor());
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->text(), QStringLiteral("wystawca 1"));
    QCOMPARE(edit->cursorPosition(), 0);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, typed);
    const QString shown = maxLength < 0 ? typed : typed.left(maxLength);
    QCOMPARE(edit->text(), shown);
    QCOMPARE(m_list->CellText(1, 0), shown);  // the cell follows the box while typing
    QTest::keyClick(edit, Qt::Key(endKey));
    QTRY_VERIFY_WITH_TIMEOUT(edit.isNull(), kz4test::kWaitDeadlineMs);
    QVERIFY(m_list->hasFocus());
    QCOMPARE(m_list->CellText(1, 0), cell);
    const std::optional<QString> text = told == "-" ? std::nullopt : std::optional<QString>(told);
    QCOMPARE(m_ends, (std::vector<EndOfEdit>{{1, 0, text}}));
  }

  // A text pasted whole past the maximum is refused whole: the box keeps the text it had.
  void pastedTextPastTheMaximumReverts() {
    const CellRange range{1, 1, 0, -1};
    m_list->SetCurrentRange(&range);
    m_list->AddEditBox(20);
    ClickCell(0, 1);
    QPointer<CEditItem> edit = dynamic_cast<CEditItem*>(m_list->OpenEditor());
    QVERIFY(edit != nullptr);
    edit->insert(QStringLiteral("0123456789"));
    QCOMPARE(edit->text(), QStringLiteral("http://127.0.0.1/0"));
  }

  // Clicking another cell ends the edit as losing the focus does: the text is kept and told.
  void clickElsewhereEndsTheEdit() {
    const CellRange range{0, 1, 0, -1};
    m_list->SetCurrentRange(&range);
    m_list->AddEditBox(-1);
    ClickCell(2, 1);
    QPointer<CEditItem> edit = dynamic_cast<CEditItem*>(m_list->OpenEditor());
    QVERIFY(edit != nullptr);
    QTest::keyClicks(edit, QStringLiteral("x"));
    ClickCell(3, 2);
    QTRY_VERIFY_WITH_TIMEOUT(edit.isNull(), kz4test::kWaitDeadlineMs);
    QCOMPARE(m_list->CellText(2, 1), QStringLiteral("xhttp://127.0.0.1/2"));
    QCOMPARE(m_ends, (std::vector<EndOfEdit>{{2, 1, QStringLiteral("xhttp://127.0.0.1/2")}}));
    QVERIFY(m_list->OpenEditor() == nullptr);
  }

  void hintShowsItsRowsEntry_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");  // empty: nothing shown
    QTest::addColumn<QString>("caption");
    QTest::newRow("first row of the range") << 1 << "pierwsza" << "Uwaga 1";
    QTest::newRow("third row of the range") << 3 << "trzecia" << "Uwaga 3";
    QTest::newRow("row past the hints") << 5 << "" << "";
    QTest::newRow("row above the range") << 0 << "" << "";
  }

  // A hint row shows the entry of its place in the range, under the caption of the same place;
  // a row past the hints shows none. Nothing opens either way.
  void hintShowsItsRowsEntry() {
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    for (int more = 4; more < 7; ++more) {
      m_list->InsertRow(more, QStringLiteral("later"));
    }
    const CellRange range{0, -1, 1, -1};
    m_list->SetCurrentRange(&range);
    m_list->AddHint({u"pierwsza", u"druga", u"trzecia"}, {u"Uwaga 1", u"Uwaga 2", u"Uwaga 3"});
    ClickCell(row, 1);
    const auto asked = m_dialogs->AskedSoFar();
    QCOMPARE(asked.size(), size_t{text.isEmpty() ? 0u : 1u});
    if (!text.isEmpty()) {
      QCOMPARE(QString::fromStdU16String(asked[0].message.text), text);
      QCOMPARE(QString::fromStdU16String(asked[0].message.caption), caption);
      QVERIFY(asked[0].message.buttons == MessageButtons::Ok);
      QCOMPARE(asked[0].message.owner, static_cast<QWidget*>(m_list.get()));
    }
    QVERIFY(m_list->OpenEditor() == nullptr);
  }

  void deleteKeyGoesToTheOwner_data() {
    QTest::addColumn<int>("selected");  // -1: no selection
    QTest::addColumn<bool>("buttons");
    QTest::addColumn<std::vector<int>>("told");
    QTest::newRow("selected row") << 2 << false << std::vector<int>{2};
    QTest::newRow("no selection") << -1 << false << std::vector<int>{-1};
    QTest::newRow("list with buttons") << 2 << true << std::vector<int>{};
  }

  // Delete removes no row by itself: the owner is told the selected row; a list with "..."
  // buttons ignores the key.
  void deleteKeyGoesToTheOwner() {
    QFETCH(int, selected);
    QFETCH(bool, buttons);
    QFETCH(std::vector<int>, told);
    std::vector<int> deletes;
    m_list->m_deleteKey = [&deletes](int row) { deletes.push_back(row); };
    if (buttons) {
      m_list->AddBrowseButton(0, nullptr);
    }
    if (selected >= 0) {
      ClickCell(selected, 0);
    } else {
      m_list->clearSelection();
      m_list->setFocus();
    }
    QTest::keyClick(m_list.get(), Qt::Key_Delete);
    QCOMPARE(deletes, told);
    QCOMPARE(m_list->rowCount(), 4);
  }

  // Every "..." button stands on its row's third cell after vertical and horizontal scrolling,
  // a column resize and a resize of the list; released, it reports its row to the owner.
  void buttonsStayOnTheirCells() {
    for (int row = 4; row < 30; ++row) {
      m_list->InsertRow(row, QStringLiteral("plik %1").arg(row));
    }
    m_list->setColumnWidth(0, 200);
    m_list->setColumnWidth(1, 260);
    std::vector<std::pair<void*, int>> browsed;
    m_list->m_browseForFile = [&browsed](void* owner, int row) { browsed.emplace_back(owner, row); };
    int owner = 0;
    for (int row = 0; row < 30; ++row) {
      CMyButton* button = m_list->AddBrowseButton(row, &owner);
      QCOMPARE(button->text(), QStringLiteral("..."));
      QCOMPARE(button->property("controlId").toInt(), 1200 + row);
    }
    QVERIFY(ButtonsOnTheirCells());
    m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
    QVERIFY(ButtonsOnTheirCells());
    m_list->horizontalScrollBar()->setValue(m_list->horizontalScrollBar()->maximum() / 2);
    QVERIFY(ButtonsOnTheirCells());
    m_list->horizontalHeader()->resizeSection(0, 90);
    QVERIFY(ButtonsOnTheirCells());
    m_list->horizontalHeader()->resizeSection(1, 150);
    QVERIFY(ButtonsOnTheirCells());
    m_list->resize(300, 400);
    QVERIFY(ButtonsOnTheirCells());
    m_list->verticalScrollBar()->setValue(3);
    QVERIFY(ButtonsOnTheirCells());
    CMyButton* button = m_list->Buttons()[5];
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(browsed, (std::vector<std::pair<void*, int>>{{&owner, 5}}));
    m_list->DeleteButtons();
    QVERIFY(m_list->Buttons().empty());
    QVERIFY(m_list->viewport()->findChildren<CMyButton*>().isEmpty());
  }

 private:
  void RegisterLockDropDown() {
    m_range = CellRange{3, 3, 0, -1};
    m_list->SetCurrentRange(&m_range);
    m_list->AddComboEditor(kLockChoices);
  }

  void ClickCell(int row, int column) {
    const QModelIndex index = m_list->model()->index(row, column);
    m_list->scrollTo(index);
    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, Qt::NoModifier, m_list->visualRect(index).center());
  }

  bool ButtonsOnTheirCells() const {
    for (const CMyButton* button : m_list->Buttons()) {
      const QRect cell = m_list->visualRect(m_list->model()->index(button->m_nRow, 2));
      if (button->geometry() != cell || button->parentWidget() != m_list->viewport()) {
        qWarning("button of row %d at %d,%d %dx%d, cell at %d,%d %dx%d", button->m_nRow, button->x(),
                 button->y(), button->width(), button->height(), cell.x(), cell.y(), cell.width(),
                 cell.height());
        return false;
      }
    }
    return true;
  }

  std::unique_ptr<CEditList> m_list;
  std::unique_ptr<ScriptedDialogServices> m_dialogs;
  std::unique_ptr<ScopedDialogServices> m_installed;
  std::vector<EndOfEdit> m_ends;
  CellRange m_range;
};

QTEST_MAIN(EditListTest)
#include "EditListTest.moc"
