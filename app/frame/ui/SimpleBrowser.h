// The embedded browser: a child window over a text browser that takes the place of a dialog's
// placeholder control, shows local documents (HTML, or any other file as plain text), tells its
// parent about each navigation (SimpleBrowserNotification, to a SimpleBrowserParent) and prints
// what it shows with a header and a footer. It runs no scripts and fetches nothing from the
// network; a link that is clicked is reported as a navigation about to start and not followed.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>

#include "SimpleBrowserNotification.h"

class LocalTextBrowser;
class QUrl;

// The placeholder's object name (control 1016), the browser's control id and the object name of
// the text browser it hosts.
inline constexpr const char* kSimpleBrowserPlaceholder = "browserPlaceholder";
inline constexpr uintptr_t kSimpleBrowserId = 1016;
inline constexpr const char* kSimpleBrowserControl = "browserControl";

class SimpleBrowser : public QWidget {
 public:
  SimpleBrowser();
  ~SimpleBrowser() override;
  SimpleBrowser(const SimpleBrowser&) = delete;
  SimpleBrowser& operator=(const SimpleBrowser&) = delete;

  // Becomes a visible child of `parent` at `rect` (in the parent's coordinates) with an empty
  // document, ready to navigate; false without a parent or when already created.
  bool Create(const QRect& rect, QWidget* parent);
  // Takes the place and rectangle of the dialog's child kSimpleBrowserPlaceholder, which is
  // deleted; false, with nothing made, when the dialog has no such child.
  bool CreateFromControl(QWidget* dialog);
  // Shows the address: "about:blank", a file address or a local path. Before anything else the
  // parent is asked; a network address shows nothing. Nothing happens before creation.
  void Navigate(const std::u16string& address);
  // Prints the document to the program's default printer (the print layer's) without asking,
  // with the header at the top and the footer at the bottom of every page: 0 when printed or
  // before creation, 1 when there is no usable printer or the output could not be written.
  int Print(const std::u16string& header, const std::u16string& footer);
  // Sends the next prints into this PDF file instead of the printer (empty: the printer again).
  void SetPrintOutputFile(const QString& pdfPath) { m_printOutputFile = pdfPath; }

  bool Created() const { return m_control != nullptr; }

  // The notifications, each overridable; by default each goes to the parent. OnBeforeNavigate2
  // gives true when the navigation is to be cancelled.
  virtual bool OnBeforeNavigate2(const std::u16string& address, const std::u16string& frame,
                                 const uint8_t* postData, int32_t postDataSize,
                                 const std::u16string& headers);
  virtual void OnDocumentComplete(const std::u16string& address);
  virtual void OnDownloadBegin();
  virtual void OnProgressChange(int32_t progress, int32_t progressMax);
  virtual void OnDownloadComplete();
  virtual void OnNavigateComplete2(const std::u16string& address);
  virtual void OnStatusTextChange(const std::u16string& text);
  virtual void OnTitleChange(const std::u16string& text);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Sends the record with the window, id and code filled in; the parent's answer, 0 without one.
  intptr_t Notify(SimpleBrowserCode code, SimpleBrowserNotification& notification);
  // Loads the local file into the control; false when it cannot be read.
  bool LoadLocalFile(const QUrl& address);
  void OnLinkClicked(const QUrl& link);

  LocalTextBrowser* m_control = nullptr;
  QString m_printOutputFile;
};
