// One window for a file: the first start on a file serves a local socket named after the file, in
// the user's own runtime folder; a later start on the same file finds the socket, asks that
// window to come forward and ends, instead of opening a second window on the file.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QLocalServer;
class QLocalSocket;

class FileWindowLink final : public QObject {
 public:
  explicit FileWindowLink(QObject* parent = nullptr);

  // The socket of a start that hands over the file for signing (modes 1 to 5) or for
  // verification (6): the same for every spelling of the file's path (relative steps, links, a
  // "file://" address) within a section. Nothing for a start without a file, or when the
  // user's runtime folder is not known.
  static std::optional<QString> SocketFor(const std::u16string& path, int shellMode);

  // Asks the window that serves the socket to come forward: true when it answered, and this
  // start then ends. Otherwise this object serves the socket from now on (unless a window
  // that did not answer in time still holds it) and the answer is false.
  bool BringForwardOrServe(const QString& socket);
  // Serves the socket of a file a page of this window has opened, unless a window answers there
  // already (a later start goes to that one, which has the file open too). True when it serves.
  bool ServeUnlessServed(const QString& socket);

  // What a later start on the same file asks of this start's window.
  void SetBringForward(std::function<void()> bringForward) { m_bringForward = std::move(bringForward); }

 private:
  // What looking for the socket came to: a window there answered `meet`, or this object serves
  // the socket now, or neither.
  enum class Meeting { kAnswered, kServing, kNone };
  Meeting MeetOrServe(const QString& socket, const std::function<bool(QLocalSocket&)>& meet);
  // Answers one later start: the window comes forward, then the start is told so.
  void AnswerLaterStart();
  // Serves the socket from now on; false when it cannot be listened on.
  bool Listen(const QString& socket);

  QLocalServer* m_server = nullptr;
  std::function<void()> m_bringForward;
};
