/*
 * Runs what the item dialogs have in common: showing, fetching, installing and deleting one piece
 * of validation data. SetEntry copies the entry's bytes into m_buffer, and fetching, display,
 * viewer and install work on that copy, while the entry itself changes in ConfirmDelete and
 * ReplaceEntryBytes. A derived dialog supplies ShowData and FetchFromServer and chooses its
 * wording through ItemDialogKind. SetEntry belongs before exec or open, since both run
 * OnInitDialog, which shows the buffer before the window appears. Fetch copies the controls into
 * members first and works from those, and UpdateControls writes members back.
 */
#include "ValidationItemDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "AppLog.h"
#include "EditorDialogLook.h"
#include "CertificateViewer.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "KZ4Certificate.h"
#include "KZ4File.h"
#include "NamedWidget.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "TextConversions.h"
#include "WholeFile.h"

namespace {

constexpr int kAddressLength = 260;
constexpr int kShownWidth = 320;
// These two texts label the source box. The fetch goes by the box's index and does not join them
// to the address.
constexpr char16_t kFileSource[] = u"file:///";
constexpr char16_t kHttpSource[] = u"http://";

QLabel* MakeShownText(const char* name, QWidget* parent) {
  auto* label = MakeNamed<QLabel>(name, parent);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setMinimumWidth(kShownWidth);
  label->setMinimumHeight(label->fontMetrics().height() + 6);
  // A long name is cut at the label's end rather than widening the dialog.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A "file:///" address names the path after it, keeping its leading "/".
std::u16string FilePath(const std::u16string& address) {
  const std::u16string_view prefix = u"file://";
  if (address.size() > prefix.size() + 1 && address.compare(0, prefix.size(), prefix) == 0 &&
      address[prefix.size()] == u'/') {
    return address.substr(prefix.size());
  }
  return address;
}

}  // namespace

// The dialog keeps a reference to the kind, not a copy, so the kind must outlive it. The virtual
// display step cannot run from here, because the derived part does not exist yet; it waits for
// OnInitDialog.
ValidationItemDialog::ValidationItemDialog(const ItemDialogKind& kind, QWidget* parent)
    : QDialog(parent), m_nSource(kind.initialSource), m_kind(kind) {
  SetUpEditorDialog(*this);

  m_dataGroup = MakeNamed<QGroupBox>(kItemDataGroup, this);
  auto* dataGrid = new QGridLayout(m_dataGroup);
  const char* captionNames[] = {kItemCaption1, kItemCaption2, kItemCaption3};
  const char* shownNames[] = {kItemText1, kItemText2, kItemText3};
  for (size_t i = 0; i < 3; ++i) {
    m_captions[i] = MakeNamed<QLabel>(captionNames[i], m_dataGroup);
    m_shown[i] = MakeShownText(shownNames[i], m_dataGroup);
    dataGrid->addWidget(m_captions[i], static_cast<int>(i), 0);
    dataGrid->addWidget(m_shown[i], static_cast<int>(i), 1);
  }
  dataGrid->setColumnStretch(1, 1);

  m_fetchGroup = MakeNamed<QGroupBox>(kItemFetchGroup, this);
  m_fetchGrid = new QGridLayout(m_fetchGroup);
  m_comboSource = MakeNamed<QComboBox>(kItemSource, m_fetchGroup);
  // The order of the two entries is fixed by kItemSourceFile (0) and kItemSourceHttp (1), because
  // the box's index is stored as m_nSource.
  m_comboSource->addItem(ToQString(kFileSource));
  m_comboSource->addItem(ToQString(kHttpSource));
  m_editAddress = MakeNamed<QLineEdit>(kItemAddress, m_fetchGroup);
  m_editAddress->setMaxLength(kAddressLength);
  m_buttonFetch = MakeNamed<QPushButton>(kItemFetch, m_fetchGroup);
  m_fetchGrid->addWidget(m_comboSource, 0, 0);
  m_fetchGrid->addWidget(m_editAddress, 0, 1);
  m_fetchGrid->addWidget(m_buttonFetch, 0, 2);
  m_fetchGrid->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  // Both buttons are made together or not at all; SetLanguageTexts relies on this and tests just
  // m_buttonShow before using either.
  if (kind.showAndInstall) {
    m_buttonShow = MakeNamed<QPushButton>(kItemShow, this);
    m_buttonInstall = MakeNamed<QPushButton>(kItemInstall, this);
    buttons->addWidget(m_buttonShow);
    buttons->addWidget(m_buttonInstall);
  }
  buttons->addStretch(1);
  m_buttonSave = MakeNamed<QPushButton>(kItemSave, this);
  m_buttonDelete = MakeNamed<QPushButton>(kItemDelete, this);
  m_buttonCancel = MakeNamed<QPushButton>(kItemCancel, this);
  buttons->addWidget(m_buttonSave);
  buttons->addWidget(m_buttonDelete);
  buttons->addWidget(m_buttonCancel);

  auto* column = new QVBoxLayout(this);
  // The window follows its layout's size hint, so it resizes itself when texts in another language
  // need more or less room.
  column->setSizeConstraint(QLayout::SetFixedSize);
  column->setContentsMargins(14, 14, 14, 14);
  column->addWidget(m_dataGroup);
  column->addWidget(m_fetchGroup);
  column->addLayout(buttons);
  // Puts the kind's initial source into the box, which would otherwise stay at its first entry.
  UpdateControls();
}

// The candidate is a copy, so fetching another value and then cancelling leaves the entry as it
// was. The entry is borrowed and must stay in place while the dialog uses it.
void ValidationItemDialog::SetEntry(ValidationDataItem* entry) {
  m_pEntry = entry;
  m_buffer = entry != nullptr ? entry->der : std::vector<uint8_t>();
}

int ValidationItemDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void ValidationItemDialog::open() {
  OnInitDialog();
  QDialog::open();
}

void ValidationItemDialog::OnInitDialog() {
  LogLine(u"start", u"OnInitDialog");
  // The texts before the first showing, so the window is laid out for them.
  SetLanguageTexts();
  ShowData();
  LogLine(u"end", u"OnInitDialog");
}

// The language may have changed between OnInitDialog and this showing; when it has not, the call
// returns at once.
void ValidationItemDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetLanguageTexts();
}

const std::u16string& ValidationItemDialog::Text(int entry) const {
  static const std::u16string kNone;
  // A negative index stands for a text the dialog does not have and must not reach the table. The
  // empty string is static because the function returns a reference.
  return entry < 0 ? kNone : g_pScreenTexts[m_kind.texts.kind][entry].text;
}

void ValidationItemDialog::SetLanguageTexts() {
  if (m_nAppliedLanguage == g_nLanguage) {
    return;
  }
  m_nAppliedLanguage = g_nLanguage;
  const ItemDialogTexts& t = m_kind.texts;
  // Entry 0 of each dialog's table is its window title, which is why ItemDialogTexts has no field
  // for it.
  setWindowTitle(ToQString(Text(0)));
  m_dataGroup->setTitle(ToQString(Text(t.dataGroup)));
  const int captions[] = {t.caption1, t.caption2, t.caption3};
  for (size_t i = 0; i < 3; ++i) {
    // A caption's entry may carry further lines for the dialog's own texts.
    m_captions[i]->setText(ToQString(LineOfText(Text(captions[i]), 0)));
  }
  m_fetchGroup->setTitle(ToQString(Text(t.fetchGroup)));
  m_buttonFetch->setText(ToQString(Text(t.fetch)));
  if (m_buttonShow != nullptr) {
    m_buttonShow->setText(ToQString(Text(t.show)));
    m_buttonInstall->setText(ToQString(Text(t.install)));
  }
  m_buttonSave->setText(ToQString(Text(t.save)));
  m_buttonDelete->setText(ToQString(Text(t.remove)));
  m_buttonCancel->setText(ToQString(Text(t.cancel)));
  // The derived dialog sets its own texts before room is made and the layout activated, so that
  // both take them into account.
  SetOwnLanguageTexts();
  MakeRoomForCaptions(*this);
  // Sized for the new texts before it is drawn.
  layout()->activate();
}

void ValidationItemDialog::ReadControls() {
  m_nSource = m_comboSource->currentIndex();
  m_strAddress = ToU16(m_editAddress->text());
}

// Overwrites whatever is typed in the address line with the member, so ReadControls has to run
// first if the typed text is to survive. Fetch keeps that order.
void ValidationItemDialog::UpdateControls() {
  m_comboSource->setCurrentIndex(m_nSource);
  m_editAddress->setText(ToQString(m_strAddress));
  for (size_t i = 0; i < 3; ++i) {
    m_shown[i]->setText(ToQString(m_strShown[i]));
  }
}

// Leaves the source and address controls alone, unlike UpdateControls, so an address being typed
// is not lost when a new value is shown.
void ValidationItemDialog::ShowTexts(std::u16string first, std::u16string second,
                                     std::u16string third) {
  m_strShown = {std::move(first), std::move(second), std::move(third)};
  for (size_t i = 0; i < 3; ++i) {
    m_shown[i]->setText(ToQString(m_strShown[i]));
  }
  update();
}

bool ValidationItemDialog::ReadableBuffer(
    const std::function<bool(const std::vector<uint8_t>&)>& readable) {
  if (readable(m_buffer)) {
    return true;
  }
  // The decoded bytes replace the text in the buffer, so a later install, viewer call or save
  // works on the binary value. If these bytes are refused as well, the buffer is emptied and can
  // no longer be saved by mistake as a value.
  m_buffer = PemToDer(std::string_view(reinterpret_cast<const char*>(m_buffer.data()), m_buffer.size()));
  if (readable(m_buffer)) {
    return true;
  }
  Message(m_kind.texts.unreadable, m_kind.texts.unreadableCaption, MessageIcon::Error);
  m_buffer.clear();
  ShowTexts({}, {}, {});
  return false;
}

void ValidationItemDialog::Message(const std::u16string& text, int captionEntry,
                                   MessageIcon icon) {
  CurrentDialogServices().Message(
      MessageRequest{text, Text(captionEntry), MessageButtons::Ok, icon, this});
}

void ValidationItemDialog::Message(int textEntry, int captionEntry, MessageIcon icon) {
  Message(Text(textEntry), captionEntry, icon);
}

void ValidationItemDialog::FetchError(int textEntry) {
  Message(textEntry, m_kind.texts.fetchErrorCaption, MessageIcon::Error);
}

void ValidationItemDialog::LogLine(const char16_t* word, const char16_t* handler) const {
  // Gives lines such as "start Name::OnInitDialog", where Name is the kind's className.
  WriteAppLog(std::u16string(word) + u" " + m_kind.className + u"::" + handler);
}

// Cancelling the chooser does not cancel the fetch: the read goes ahead with the address already
// in m_strAddress.
bool ValidationItemDialog::FetchFromFile(std::vector<uint8_t>& out) {
  FileChoice choice;
  choice.filter = m_kind.filter;
  choice.defaultExtension = m_kind.extension;
  choice.initialName = FilePath(m_strAddress);
  choice.owner = this;
  if (const std::optional<std::u16string> chosen = CurrentDialogServices().ChooseOpenFile(choice)) {
    m_strAddress = *chosen;
    UpdateControls();
  }
  // Without a choice the address names the file, as the user typed it.
  std::vector<unsigned char> bytes;
  switch (kz4::files::ReadWholeFile(NarrowFromWide(FilePath(m_strAddress)).c_str(), bytes)) {
    case kz4::files::ReadStatus::kOk:
    // An empty file counts as read here; Fetch then finds the buffer empty and reports that
    // nothing was fetched.
    case kz4::files::ReadStatus::kEmpty:
      out.assign(bytes.begin(), bytes.end());
      return true;
    case kz4::files::ReadStatus::kNotOpened:
      FetchError(m_kind.texts.openFailed);
      return false;
    default:
      FetchError(m_kind.texts.readFailed);
      return false;
  }
}

// Asks twice: the call without a buffer yields the size, the second fills a buffer of that size.
// Each step has its own error text, and a size below 1 counts as a failure in both.
bool ValidationItemDialog::FetchFromHttp(std::vector<uint8_t>& out) {
  const std::string address = NarrowFromWide(m_strAddress);
  KZ4File http;
  int32_t size = 0;
  if (!http.GetFileViaHttp(address.c_str(), &size, nullptr) || size < 1) {
    FetchError(m_kind.texts.sizeQueryFailed);
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (!http.GetFileViaHttp(address.c_str(), &size, bytes.data()) || size <= 0) {
    FetchError(m_kind.texts.fetchFailed);
    return false;
  }
  // The second answer may be shorter than the first.
  bytes.resize(std::min(bytes.size(), static_cast<size_t>(size)));
  out = std::move(bytes);
  return true;
}

void ValidationItemDialog::Fetch(bool keepOnFailure) {
  ReadControls();
  if (!keepOnFailure) {
    m_buffer.clear();
  }
  // The bytes are collected apart from m_buffer, so a failed fetch cannot leave a partial value
  // there.
  std::vector<uint8_t> fetched;
  bool fetchedOk = false;
  if (m_nSource == kItemSourceFile) {
    fetchedOk = FetchFromFile(fetched);
  } else if (m_nSource == kItemSourceHttp) {
    fetchedOk = FetchFromServer(fetched);
  } else {
    // Reached for an index other than 0 or 1, such as the -1 a combo box gives when nothing is
    // selected.
    FetchError(m_kind.texts.badSource);
  }
  if (!fetchedOk) {
    return;
  }
  // A fetch that worked but brought no bytes also gets here, so an empty file replaces the
  // candidate even with keepOnFailure.
  m_buffer = std::move(fetched);
  if (m_buffer.empty()) {
    FetchError(m_kind.texts.nothingFetched);
    return;
  }
  ShowData();
}

void ValidationItemDialog::Install(bool crl) {
  if (m_buffer.empty()) {
    return;
  }
  const std::string base64 = EncodeBase64(m_buffer);
  KZ4Certificate store;
  const bool installed =
      crl ? store.InstallCRL(1, base64.c_str()) : store.InstallCert(1, base64.c_str());
  const ItemDialogTexts& t = m_kind.texts;
  if (installed) {
    Message(t.installed, t.installCaption, MessageIcon::Information);
  } else {
    Message(t.installFailed, t.installCaption, MessageIcon::Error);
  }
}

void ValidationItemDialog::ShowInViewer() {
  if (m_buffer.empty()) {
    return;
  }
  SaveCert(EncodeBase64W(m_buffer.data(), static_cast<int>(m_buffer.size())));
}

std::u16string ValidationItemDialog::NamePairLines(const std::vector<std::string>& parts) {
  std::u16string lines;
  // The list holds label and value in turn. For {"CN", "A", "O", "B"} the loop starts at pair 2,
  // index 2, and writes O = 'B', then CN = 'A'. Counting down to 1 keeps the unsigned counter from
  // wrapping below zero, and a label left without a value at the end is ignored.
  for (size_t pair = parts.size() / 2; pair > 0; --pair) {
    const size_t at = 2 * (pair - 1);
    lines += WideFromNarrow(parts[at]) + u" = '" + WideFromNarrow(parts[at + 1]) + u"'\r\n";
  }
  return lines;
}

// Reads the entry without a null test; ConfirmDelete makes that test before it asks for the
// question.
std::u16string ValidationItemDialog::DeleteQuestion() const {
  return Text(m_kind.texts.question) + NamePairLines(m_pEntry->subjectParts) + u"?";
}

int ValidationItemDialog::ConfirmDelete() {
  if (m_pEntry == nullptr || m_pEntry->der.empty()) {
    return 1;
  }
  const MessageAnswer answer = CurrentDialogServices().Message(
      MessageRequest{DeleteQuestion(), Text(m_kind.texts.questionCaption), MessageButtons::YesNo,
                     MessageIcon::Question, this});
  // Any answer but Yes, including a closed message box, keeps the entry.
  if (answer != MessageAnswer::Yes) {
    return 0;
  }
  // Names and kind go with the bytes, so the emptied entry does not still describe the old value.
  m_pEntry->der.clear();
  m_pEntry->issuerParts.clear();
  m_pEntry->subjectParts.clear();
  m_pEntry->kind = -1;
  return 2;
}

void ValidationItemDialog::DeleteEntry(bool bufferNeeded) {
  if (m_pEntry == nullptr || (bufferNeeded && m_buffer.empty())) {
    return;
  }
  // Result 1 (nothing to delete) and result 0 (the user declined) both leave the dialog open.
  if (ConfirmDelete() == 2) {
    accept();
  }
}

bool ValidationItemDialog::ReplaceEntryBytes() {
  if (ConfirmDelete() == 0 || !m_pEntry->der.empty()) {
    return false;
  }
  // ConfirmDelete clears the names only when it empties a filled entry, so an entry that had names
  // but no bytes is cleared here. The names then have to be read anew from the new bytes.
  m_pEntry->subjectParts.clear();
  m_pEntry->issuerParts.clear();
  m_pEntry->der = m_buffer;
  m_pEntry->kind = -1;
  return true;
}
