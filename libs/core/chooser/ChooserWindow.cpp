/*
 * Shows the certificate list, the details of the selected row and a value box, and offers a PFX
 * file as the other source. A selection is stored as a row number and announced through the shared
 * command word; the detail worker takes it and queues calls back that fill the lists on this
 * thread. Closing takes two steps: Finish records the outcome and asks the worker to stop, and the
 * done callback, which ends the caller's event loop, waits for the worker's last call. A PFX
 * import goes from the file dialog through the password window to TryPassword, which leaves its
 * result in the shared record.
 */
#include "ChooserWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <vector>

#include "CertificateChooser.h"
#include "KeyHandle.h"
#include "PasswordWindow.h"
#include "PfxImport.h"
#include "WholeFile.h"

namespace kz4::core {

namespace {

// The value box shows at most this many characters of a detail value.
constexpr int kMaxValueText = 255;

QFont ButtonFont() {
  QFont font(QStringLiteral("Times New Roman"));
  font.setPixelSize(12);
  font.setWeight(QFont::ExtraLight);
  return font;
}

// The selected row of a single-selection list, -1 for none.
int SelectedRow(const QTreeWidget* list) {
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
}

// The box runs an event loop of its own, so updates queued by the worker are still delivered while
// it is open.
void ShowMessage(QMessageBox::Icon icon, const char* text) {
  QMessageBox box(icon, QString(), QString::fromUtf8(text), QMessageBox::Ok);
  box.exec();
}

}  // namespace

// The shared record is used for the whole life of the window and must outlive it. The lists start
// empty: the worker, started after show(), queues the certificate rows.
ChooserWindow::ChooserWindow(ChooserShared& shared, const QString& className)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint),
      m_shared(shared),
      m_className(className) {
  setObjectName(className);
  // The caller's program goes on after the chooser closes, even when it had no window of its own.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QString::fromUtf8("ZOLM ver.1.0   Wybierz certyfikat"));
  move(0, 0);
  setFixedSize(604, 372);

  m_fileButton = MakeButton(QString::fromUtf8("Wskaż plik"), 26, kChooserFileButton);
  m_fileButton->setEnabled(false);
  m_okButton = MakeButton(QStringLiteral("OK"), 117, kChooserOkButton);
  // OK stays off until the worker has taken a selection with a row, and goes off again when the
  // selection becomes empty.
  m_okButton->setEnabled(false);
  m_cancelButton = MakeButton(QStringLiteral("Anuluj"), 208, kChooserCancelButton);

  m_certificateList = MakeList(
      11,
      {QStringLiteral("Nazwa"), QStringLiteral("Wystawca"), QString::fromUtf8("Data wygaśnięcia")},
      96, kChooserCertificateList);
  m_detailList = MakeList(303, {QStringLiteral("Atrybut"), QString::fromUtf8("Wartości")}, 144,
                          kChooserDetailList);

  m_valueBox = new QPlainTextEdit(this);
  m_valueBox->setObjectName(kChooserValueBox);
  m_valueBox->setGeometry(303, 315, 287, 45);
  m_valueBox->setReadOnly(true);
  // FitValueText puts in the line breaks, so the box must not wrap by itself. A value without a
  // usable blank stays on one line and needs the horizontal scroll bar.
  m_valueBox->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_valueBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_valueBox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  QFont valueFont(QStringLiteral("Times New Roman"));
  valueFont.setPixelSize(15);
  m_valueBox->setFont(valueFont);

  m_fileCheckBox =
      new QCheckBox(QString::fromUtf8("Pobierz certyfikat i klucz prywatny z pliku"), this);
  m_fileCheckBox->setObjectName(kChooserFileCheckBox);
  m_fileCheckBox->setGeometry(11, 305, 288, 24);
  m_fileCheckBox->setFont(ButtonFont());

  connect(m_fileCheckBox, &QCheckBox::toggled, m_fileButton, &QWidget::setEnabled);
  connect(m_certificateList, &QTreeWidget::itemSelectionChanged, this, [this] {
    // The row goes in before the command, because the worker reads it as soon as it has taken the
    // command; the other order could make it handle the previous row.
    m_shared.selectedRow.store(SelectedRow(m_certificateList));
    PostCommand(kChooserCertificateSelection);
  });
  connect(m_detailList, &QTreeWidget::itemSelectionChanged, this, [this] {
    m_shared.selectedDetailRow.store(SelectedRow(m_detailList));
    PostCommand(kChooserDetailSelection);
  });
  // The row comes from the list at the moment of the click, not from chosenIndex, which may lag
  // behind while the worker is busy.
  connect(m_okButton, &QPushButton::clicked, this,
          [this] { Finish(SelectedRow(m_certificateList)); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { Finish(-1); });
  connect(m_fileButton, &QPushButton::clicked, this, [this] { ChooseFile(); });
}

ChooserWindow::~ChooserWindow() = default;

// All buttons share one line and differ in x: with a width of 76, the positions 26, 117 and 208
// leave gaps of 15 pixels.
QPushButton* ChooserWindow::MakeButton(const QString& text, int x, const char* name) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(name);
  button->setGeometry(x, 336, 76, 24);
  button->setFont(ButtonFont());
  return button;
}

// The column widths passed in add up to the list width of 288: three of 96 or two of 144.
QTreeWidget* ChooserWindow::MakeList(int x, const QStringList& columns, int columnWidth,
                                     const char* name) {
  auto* list = new QTreeWidget(this);
  list->setObjectName(name);
  list->setGeometry(x, 12, 288, 290);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setAllColumnsShowFocus(true);
  list->setHeaderLabels(columns);
  for (int i = 0; i < columns.size(); ++i) {
    list->setColumnWidth(i, columnWidth);
  }
  return list;
}

// Read in the other order, the state could be seen idle just before the worker takes a command and
// the word just after it was emptied, giving true during a fill. Before the worker has filled the
// list the state is -1, so the result is false.
bool ChooserWindow::WorkerIdle() const {
  // The command word first: the worker states it is busy before it empties the word.
  return m_shared.command.load() == kChooserIdle && m_shared.workerState.load() == kChooserIdle;
}

// The word holds one command, so a newer one replaces one not yet taken. A non-idle word also
// makes the worker cut short a running detail fill or issuer search.
void ChooserWindow::PostCommand(int32_t command) {
  // Only this thread writes kChooserStop, so a stop cannot slip in between the test and the store.
  if (m_shared.command.load() != kChooserStop) {
    m_shared.command.store(command);
  }
}

// The first call decides the outcome: after OK with row 3, a later close event calls Finish(-1)
// and changes nothing.
void ChooserWindow::Finish(int resultRow) {
  if (m_closing) {
    return;
  }
  m_closing = true;
  m_resultRow = resultRow;
  // Updates already queued test this word on arrival and are skipped once it is negative.
  m_shared.command.store(kChooserStop);
  if (m_passwordWindow) {
    m_passwordWindow->close();
  }
  hide();
  if (m_workerEnded && m_done) {
    m_done();
  }
}

// Arrives as a queued call after the worker's loop has ended. The callback is held back until now
// so that the caller's event loop still runs to deliver it.
void ChooserWindow::WorkerEnded() {
  m_workerEnded = true;
  if (m_closing && m_done) {
    m_done();
  }
}

void ChooserWindow::closeEvent(QCloseEvent* event) {
  Finish(-1);
  event->accept();
}

// The index is also the position in the shared certificate lists, and a selected row is used as
// that position. Sorting or filtering this list would therefore pick the wrong certificate.
void ChooserWindow::InsertCertificateRow(int index, const QString& subject, const QString& issuer,
                                         const QString& expiry) {
  m_certificateList->insertTopLevelItem(index, new QTreeWidgetItem({subject, issuer, expiry}));
}

void ChooserWindow::SetOkEnabled(bool enabled) { m_okButton->setEnabled(enabled); }

void ChooserWindow::SetCancelEnabled(bool enabled) { m_cancelButton->setEnabled(enabled); }

void ChooserWindow::ClearDetails() {
  // Emptying the list is not the user's selection: no command for it.
  const QSignalBlocker blocker(m_detailList);
  m_detailList->clear();
  // With its signal blocked the list does not run the selection handler, so the stored row is
  // reset here.
  m_shared.selectedDetailRow.store(-1);
}

void ChooserWindow::InsertDetailRow(int row, const QString& name, const QString& value) {
  m_detailList->insertTopLevelItem(row, new QTreeWidgetItem({name, value}));
}

void ChooserWindow::SetDetailValue(int row, const QString& value) {
  if (QTreeWidgetItem* item = m_detailList->topLevelItem(row)) {
    item->setText(1, value);
  }
}

// The row number has travelled through the worker, so the list may have been cleared since; a
// missing row empties the box.
void ChooserWindow::ShowDetailValue(int row) {
  const QTreeWidgetItem* item = m_detailList->topLevelItem(row);
  if (item == nullptr) {
    ClearValue();
    return;
  }
  const QFontMetrics metrics(m_valueBox->font());
  // The document margin is taken off on both sides: a margin of 4 leaves the viewport width less
  // 8.
  const int room = m_valueBox->viewport()->width() -
                   2 * static_cast<int>(m_valueBox->document()->documentMargin());
  // FitValueText stops at 256 characters and each break adds one, so a value cut to 255 gets at
  // most one break.
  m_valueBox->setPlainText(CertificateChooser::FitValueText(
      item->text(1).left(kMaxValueText),
      [&](const QString& line) { return metrics.horizontalAdvance(line) <= room; }));
}

void ChooserWindow::ClearValue() { m_valueBox->clear(); }

void ChooserWindow::ChooseFile() {
  QFileDialog dialog(this, QString(), QString(),
                     QStringLiteral("PFX Files (*.pfx);;All Files (*.*)"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("pfx"));
  // The dialog runs its own event loop, so m_closing is tested again after it returns.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty() || m_closing) {
    return;
  }
  if (m_passwordWindow) {
    m_passwordWindow->close();
  }
  m_passwordWindow = new PasswordWindow(this, m_className, dialog.selectedFiles().first(),
                                        [this] { TryPassword(); });
  m_passwordWindow->show();
}

// Each attempt reads the file again. A read error closes the password window, while a wrong
// password leaves it open for another try.
void ChooserWindow::TryPassword() {
  PasswordWindow* window = m_passwordWindow;
  if (window == nullptr || m_closing) {
    return;
  }
  std::vector<unsigned char> bytes;
  const kz4::files::ReadStatus read =
      kz4::files::ReadWholeFile(QFile::encodeName(window->Path()).constData(), bytes);
  // An empty file is read; it then fails as a PFX like any other damaged file.
  if (read != kz4::files::ReadStatus::kOk && read != kz4::files::ReadStatus::kEmpty) {
    ShowMessage(QMessageBox::NoIcon, "Błąd odczytu pliku");
    window->close();
    return;
  }
  std::string password = window->TakePassword();
  kz4::certstore::PfxContents contents;
  // Read() wipes the password whatever the outcome.
  const kz4::certstore::PfxResult result =
      kz4::certstore::PfxImport::Read(bytes, password, &contents);
  if (result != kz4::certstore::PfxResult::Ok && result != kz4::certstore::PfxResult::NoKey) {
    ShowMessage(QMessageBox::Critical, "Hasło (lub plik) jest niepoprawne");
    return;
  }
  // A readable file without a key and its certificate closes the chooser with nothing chosen.
  m_shared.pfxAccepted = true;
  // If either half is missing both stay empty, and Run then reports that nothing was chosen.
  if (result == kz4::certstore::PfxResult::Ok && contents.certificate && contents.key) {
    m_shared.pfxCertificate = contents.certificate;
    m_shared.pfxKey = kz4::certstore::MakeKeyHandle(std::move(contents.key));
  }
  // No list row is the result here; Run looks at pfxAccepted before it looks at the row.
  Finish(-1);
}

}  // namespace kz4::core
