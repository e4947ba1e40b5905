#include "FileWindowLink.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "QtText.h"
#include "Utf.h"

namespace {

// What a later start sends and what the serving window answers: one byte each.
constexpr char kBringForward = 'F';
constexpr char kBroughtForward = 'B';
// A window busy beyond this does not count as answering; the later start opens its own.
constexpr int kAnswerWaitMs = 5000;
constexpr int kLockWaitMs = 5000;

// The path of the handed file as the file system names it: an address's path, relative steps
// and links resolved as far as the file exists.
std::string CanonicalPath(const std::u16string& path) {
  std::string narrow = kz4::text::ToUtf8(path);
  constexpr std::string_view kFileScheme = "file://";
  if (narrow.starts_with(kFileScheme)) {
    narrow.erase(0, kFileScheme.size());
  }
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(narrow, error);
  return error ? narrow : canonical.string();
}

}  // namespace

FileWindowLink::FileWindowLink(QObject* parent) : QObject(parent) {}

std::optional<QString> FileWindowLink::SocketFor(const std::u16string& path, int shellMode) {
  constexpr int kVerification = 6;
  if (path.empty() || shellMode < 1 || shellMode > kVerification) {
    return std::nullopt;
  }
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) {
    return std::nullopt;
  }
  const std::string key = (shellMode == kVerification ? "verify\n" : "sign\n") + CanonicalPath(path);
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha1).toHex();
  return QDir(folder).filePath(QStringLiteral("korvandel-") + QString::fromLatin1(digest));
}

bool FileWindowLink::BringForwardOrServe(const QString& socket) {
  return MeetOrServe(socket, [](QLocalSocket& peer) {
    const char ask = kBringForward;
    peer.write(&ask, 1);
    peer.waitForBytesWritten(kAnswerWaitMs);
    char answer = 0;
    // A window that holds the socket without answering keeps it; this start opens its own.
    return (peer.bytesAvailable() > 0 || peer.waitForReadyRead(kAnswerWaitMs)) && peer.read(&answer, 1) == 1 &&
           answer == kBroughtForward;
  }) == Meeting::kAnswered;
}

bool FileWindowLink::ServeUnlessServed(const QString& socket) {
  return MeetOrServe(socket, [](QLocalSocket& peer) {
    // Asks nothing: the serving window lets the silent connection go.
    peer.disconnectFromServer();
    return false;
  }) == Meeting::kServing;
}

FileWindowLink::Meeting FileWindowLink::MeetOrServe(const QString& socket,
                                                    const std::function<bool(QLocalSocket&)>& meet) {
  // One start at a time looks for the socket and takes it.
  QLockFile lock(socket + QStringLiteral(".lock"));
  if (!lock.tryLock(kLockWaitMs)) {
    return Meeting::kNone;
  }
  QLocalSocket peer;
  peer.connectToServer(socket);
  if (peer.waitForConnected(kAnswerWaitMs)) {
    return meet(peer) ? Meeting::kAnswered : Meeting::kNone;
  }
  // No window answers there: this object serves.
  return Listen(socket) ? Meeting::kServing : Meeting::kNone;
}

bool FileWindowLink::Listen(const QString& socket) {
  // A socket left by a start that ended goes.
  QLocalServer::removeServer(socket);
  m_server = new QLocalServer(this);
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!m_server->listen(socket)) {
    delete m_server;
    m_server = nullptr;
    return false;
  }
  connect(m_server, &QLocalServer::newConnection, this, [this] { AnswerLaterStart(); });
  return true;
}

void FileWindowLink::AnswerLaterStart() {
  while (QLocalSocket* later = m_server->nextPendingConnection()) {
    connect(later, &QLocalSocket::disconnected, later, &QObject::deleteLater);
    // A start that says nothing is not waited for longer than a start waits for its answer.
    QTimer::singleShot(kAnswerWaitMs, later, [later] { later->disconnectFromServer(); });
    // Only the first byte counts; nothing a later start sends is read beyond it.
    auto answer = [this, later] {
      char ask = 0;
      if (later->read(&ask, 1) != 1 || ask != kBringForward) {
        later->disconnectFromServer();
        return;
      }
      if (m_bringForward) {
        m_bringForward();
      }
      const char told = kBroughtForward;
      later->write(&told, 1);
      later->disconnectFromServer();
    };
    if (later->bytesAvailable() > 0) {
      answer();
    } else {
      connect(later, &QLocalSocket::readyRead, later, answer, Qt::SingleShotConnection);
    }
  }
}
