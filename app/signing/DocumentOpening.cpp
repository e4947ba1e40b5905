#include "DocumentOpening.h"

#include <QPointer>
#include <QWidget>

#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "ShellOpenFile.h"
#include "SigningPaths.h"
#include "TextConversions.h"

namespace {

// Simple-page texts both signing pages read: the document messages' caption, and the entry whose
// second line tells that the desktop opened nothing.
constexpr int kDocumentCaption = 29;
constexpr int kDocumentMessages = 30;

void TellNotOpened(QWidget* page) {
  const auto& texts = g_pScreenTexts[ScreenTextKind::PropertyEasy];
  MessageRequest box;
  box.text = LineOfText(texts[kDocumentMessages].text, 1);
  box.caption = texts[kDocumentCaption].text;
  box.icon = MessageIcon::Warning;
  box.owner = page;
  CurrentDialogServices().Message(box);
}

}  // namespace

void OpenDocumentTellingFailure(QWidget* page, const std::u16string& path) {
  const QPointer<QWidget> owner(page);
  ShellOpenFile(path, FolderOf(path), [owner](bool opened) {
    if (!opened && !owner.isNull()) {
      TellNotOpened(owner);
    }
  });
}
