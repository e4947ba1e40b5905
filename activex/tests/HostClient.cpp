/*
 * Runs the web host as a child process and talks to it through its standard input and output. Each
 * message is a 32-bit length in the machine's own byte order, followed by that many bytes of JSON.
 * A request goes out as one frame, and its reply is read at once, frame by frame, until a whole
 * message is there. Replies are paired with requests by order alone, so a reply left unread would
 * be taken for the next one's.
 */
#include "HostClient.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

#include "WaitDeadline.h"

namespace activextest {

namespace {

}  // namespace

HostClient::HostClient(const QProcessEnvironment& environment, const std::function<void()>& inChild) {
  // Environment, child modifier and channel mode take effect only if set before start().
  m_process.setProcessEnvironment(environment);
  if (inChild) {
    m_process.setChildProcessModifier(inChild);
  }
  // The host's error output goes to the test's own, which keeps its standard output purely for
  // frames.
  m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process.start(QString::fromUtf8(KZ4_WEB_HOST), {QStringLiteral("chrome-extension://test/")});
  EXPECT_TRUE(m_process.waitForStarted(kz4test::kWaitDeadlineMs));
}

HostClient::~HostClient() {
  if (m_process.state() != QProcess::NotRunning) {
    Finish();
  }
}

std::string HostClient::MappedFiles() const {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(m_process.processId()));
  return maps.open(QIODevice::ReadOnly) ? maps.readAll().toStdString() : std::string();
}

int HostClient::Finish() {
  // End of input is the host's signal to leave; one that stays past the deadline is killed and
  // reported as -1.
  m_process.closeWriteChannel();
  if (!m_process.waitForFinished(kz4test::kWaitDeadlineMs)) {
    m_process.kill();
    m_process.waitForFinished(kz4test::kWaitDeadlineMs);
    return -1;
  }
  return m_process.exitCode();
}

bool HostClient::ReadBytes(char* buffer, qint64 size) {
  // A reply can carry a whole signing of a large document by a sanitizer build.
  const QDeadlineTimer deadline(kz4test::kRunDeadlineMs);
  qint64 done = 0;
  while (done < size) {
    // Bytes already buffered are taken first, because waitForReadyRead waits for new ones. The
    // deadline covers the whole read, not each wait.
    if (m_process.bytesAvailable() == 0 && !m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      return false;
    }
    const qint64 got = m_process.read(buffer + done, size - done);
    if (got < 0) {
      return false;
    }
    done += got;
  }
  return true;
}

QJsonObject HostClient::ReadReply() {
  m_lastFrames = 0;
  m_lastLargest = 0;
  QByteArray joined;
  for (;;) {
    uint32_t length = 0;
    if (!ReadBytes(reinterpret_cast<char*>(&length), sizeof length)) {
      return {};
    }
    QByteArray frame(static_cast<qsizetype>(length), '\0');
    if (!ReadBytes(frame.data(), length)) {
      return {};
    }
    ++m_lastFrames;
    m_lastLargest = std::max<size_t>(m_lastLargest, length);
    const QJsonObject message = QJsonDocument::fromJson(frame).object();
    if (!message.contains("chunk")) {
      return message;
    }
    // A chunk holds a piece of the reply's JSON text, which can be parsed only once joined. Chunks
    // count from 0, so of three the last is number 2.
    joined += message["data"].toString().toUtf8();
    if (message["chunk"].toInt() + 1 == message["chunks"].toInt()) {
      return QJsonDocument::fromJson(joined).object();
    }
  }
}

QJsonObject HostClient::RequestRaw(const QByteArray& bytes) {
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  m_process.write(reinterpret_cast<const char*>(&length), sizeof length);
  m_process.write(bytes);
  // waitForBytesWritten also returns false when nothing is left to write, hence the second
  // condition.
  EXPECT_TRUE(m_process.waitForBytesWritten(kz4test::kWaitDeadlineMs) || m_process.bytesToWrite() == 0);
  return ReadReply();
}

QJsonObject HostClient::Request(QJsonObject request) {
  request["id"] = m_nextId++;
  const QJsonObject reply = RequestRaw(QJsonDocument(request).toJson(QJsonDocument::Compact));
  EXPECT_EQ(reply["id"], request["id"]);
  return reply;
}

}  // namespace activextest
