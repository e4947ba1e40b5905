// What the validation-data editor's three item dialogs (certificate, CRL, OCSP response) share:
// a candidate value held as bytes and shown in three texts, fetched from a file or from a
// server, put into the editor's entry on Save or emptied from it on Delete, each after the user
// confirms when the entry already holds a value. Each dialog says which texts of its table it
// shows and what its value is.
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MessageRequest.h"
#include "ScreenTextKind.h"
#include "ValidationDataItem.h"

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

// Object names of the controls, for tests that drive the dialogs.
inline constexpr const char* kItemDataGroup = "itemDataGroup";          // 1084
inline constexpr const char* kItemCaption1 = "itemCaption1";            // 1085
inline constexpr const char* kItemCaption2 = "itemCaption2";            // 1086
inline constexpr const char* kItemCaption3 = "itemCaption3";            // 1087
inline constexpr const char* kItemText1 = "itemText1";                  // 1011
inline constexpr const char* kItemText2 = "itemText2";                  // 1012
inline constexpr const char* kItemText3 = "itemText3";                  // 1013
inline constexpr const char* kItemFetchGroup = "itemFetchGroup";        // 1088
inline constexpr const char* kItemSource = "itemSource";                // 1004
inline constexpr const char* kItemAddress = "itemAddress";              // 1005
inline constexpr const char* kItemFetch = "itemFetch";                  // 1000
inline constexpr const char* kItemShow = "itemShow";                    // 1006
inline constexpr const char* kItemInstall = "itemInstall";              // 1003
inline constexpr const char* kItemSave = "itemSave";                    // 1 (OCSP: 3)
inline constexpr const char* kItemDelete = "itemDelete";                // 1002
inline constexpr const char* kItemCancel = "itemCancel";                // 2 (OCSP: 4)

// The two sources of the source box.
inline constexpr int kItemSourceFile = 0;
inline constexpr int kItemSourceHttp = 1;

// Entries of a dialog's text table; -1 where the dialog has no such text.
struct ItemDialogTexts {
  ScreenTextKind kind;
  int dataGroup, caption1, caption2, caption3, fetchGroup;
  int fetch, show, install, save, remove, cancel;
  int saved, savedCaption, question, questionCaption;
  int unreadable, unreadableCaption;
  int fetchErrorCaption, openFailed, readFailed, badSource;
  int sizeQueryFailed, fetchFailed, nothingFetched;
  int installFailed, installed, installCaption;
};

// How a dialog differs from the others.
struct ItemDialogKind {
  const char16_t* className;  // in the program log
  ItemDialogTexts texts;
  int initialSource;
  const char16_t* filter;     // of the file chooser
  const char16_t* extension;  // added to a typed name without one
  bool showAndInstall;        // buttons 1006 and 1003
};

class ValidationItemDialog : public QDialog {
 public:
  // The entry the dialog works on (borrowed; null: none) with a copy of its bytes as the
  // candidate value.
  void SetEntry(ValidationDataItem* entry);

  // Runs OnInitDialog first.
  int exec() override;
  void open() override;
  // Shows what the buffer holds.
  virtual void OnInitDialog();
  // Shows what the buffer holds: 0, or -1 when it holds nothing that can be shown.
  virtual int ShowData() = 0;
  // 1 without an entry or when it holds nothing, 0 when the user keeps it, 2 when the user
  // agreed and the entry was emptied.
  int ConfirmDelete();

  // The candidate value.
  std::vector<uint8_t> m_buffer;
  // The editor's entry; null when it has none to give.
  ValidationDataItem* m_pEntry = nullptr;
  // Texts shown in 1011, 1012 and 1013.
  std::array<std::u16string, 3> m_strShown;
  int m_nSource = kItemSourceFile;
  std::u16string m_strAddress;  // at most 260 characters
  int m_nAppliedLanguage = -1;

 protected:
  ValidationItemDialog(const ItemDialogKind& kind, QWidget* parent);

  void showEvent(QShowEvent* event) override;
  // Title and captions in the current language, when it changed since last applied.
  void SetLanguageTexts();
  virtual void SetOwnLanguageTexts() {}

  // The control values into the members, and back.
  void ReadControls();
  void UpdateControls();
  // Whether the buffer holds a value `readable` accepts, taking it as base64 or PEM text when it
  // is not one as it stands (the buffer then holds the decoded bytes). When it does not: the
  // unreadable-value message, the buffer emptied and nothing shown.
  bool ReadableBuffer(const std::function<bool(const std::vector<uint8_t>&)>& readable);
  // Puts the texts into 1011 to 1013 (empty texts: nothing shown).
  void ShowTexts(std::u16string first, std::u16string second, std::u16string third);

  // Fetch from the chosen source into `out`: false when a message ended the command.
  bool FetchFromFile(std::vector<uint8_t>& out);
  // The value at the address over HTTP (certificate and CRL dialogs).
  bool FetchFromHttp(std::vector<uint8_t>& out);
  // The server source of the dialog.
  virtual bool FetchFromServer(std::vector<uint8_t>& out) = 0;
  // The whole fetch: the buffer is emptied first unless keepOnFailure, in which case it takes
  // the fetched bytes only when the fetch worked. Then the display routine.
  void Fetch(bool keepOnFailure);

  // Installs the buffer into the current user's "CA" store (certificate or CRL).
  void Install(bool crl);
  // Opens the certificate viewer on the buffer.
  void ShowInViewer();
  // The question of ConfirmDelete: the question text, the name pairs, "?".
  virtual std::u16string DeleteQuestion() const;
  // The pairs (label = 'value'), last pair first, each line ended by CR LF.
  static std::u16string NamePairLines(const std::vector<std::string>& parts);
  // Delete (1002): with an entry (and, when bufferNeeded, a value held) confirm and clear; the
  // dialog closes with OK when the entry was emptied.
  void DeleteEntry(bool bufferNeeded);
  // The entry takes the buffer as its bytes after the user confirmed; false when it keeps its
  // value (or there is none).
  bool ReplaceEntryBytes();

  const std::u16string& Text(int entry) const;
  void Message(int textEntry, int captionEntry, MessageIcon icon);
  void Message(const std::u16string& text, int captionEntry, MessageIcon icon);
  // The fetch-error message.
  void FetchError(int textEntry);
  void LogLine(const char16_t* word, const char16_t* handler) const;

  const ItemDialogKind& m_kind;
  QGroupBox* m_dataGroup = nullptr;
  std::array<QLabel*, 3> m_captions{};
  std::array<QLabel*, 3> m_shown{};
  QGroupBox* m_fetchGroup = nullptr;
  QGridLayout* m_fetchGrid = nullptr;  // the OCSP dialog adds its boxes below the address
  QComboBox* m_comboSource = nullptr;
  QLineEdit* m_editAddress = nullptr;
  QPushButton* m_buttonFetch = nullptr;
  QPushButton* m_buttonShow = nullptr;
  QPushButton* m_buttonInstall = nullptr;
  QPushButton* m_buttonSave = nullptr;
  QPushButton* m_buttonDelete = nullptr;
  QPushButton* m_buttonCancel = nullptr;
};
