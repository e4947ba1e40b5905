// korvandel-web-host: the browser's native-messaging host for the signing controls. The browser
// starts it for the extension and talks to it over standard input and output; one host process
// serves one extension connection, keeps its controls between calls and ends when the browser
// closes the connection.
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "ConsentPrompt.h"
#include "ControlCatalog.h"
#include "DialogConsent.h"
#include "FileUtilities.h"
#include "FrameChannel.h"
#include "HostSession.h"

namespace {

QJsonObject FrameFailure(const QString& error) {
  QJsonObject reply;
  reply["id"] = QJsonValue();
  reply["ok"] = false;
  reply["error"] = error;
  return reply;
}

}  // namespace

int main(int argc, char** argv) {
  kz4::webhost::SetProgramArguments(argc, argv);
  // The user's data folder, where the program keeps the user's time-stamp servers.
  InitUserFolders();
  kz4::webhost::FrameChannel channel(0, 1);
  kz4::webhost::ControlCatalog catalog;
  const std::unique_ptr<kz4::webhost::ConsentPrompt> prompt = kz4::webhost::MakeConsentPrompt();
  kz4::webhost::HostSession session(catalog, *prompt);
  for (;;) {
    const kz4::webhost::Frame frame = channel.Read();
    if (frame.kind == kz4::webhost::Frame::Kind::End) {
      return 0;
    }
    QJsonObject reply;
    if (frame.kind == kz4::webhost::Frame::Kind::TooLarge) {
      reply = FrameFailure("message too large");
    } else {
      QJsonParseError error{};
      const QJsonDocument request = QJsonDocument::fromJson(QByteArray::fromStdString(frame.bytes), &error);
      reply = request.isObject() ? session.Handle(request.object())
                                 : FrameFailure("malformed message: " + error.errorString());
    }
    const QByteArray text = QJsonDocument(reply).toJson(QJsonDocument::Compact);
    if (!channel.Send(std::string_view(text.constData(), static_cast<size_t>(text.size())), reply["id"])) {
      return 0;
    }
  }
}
