// Drives korvandel-web-host as the browser does: starts it with an environment of the test's
// own, writes length-prefixed JSON requests to its input and reads its replies, joining chunked
// replies again. Every wait has a deadline.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <functional>
#include <string>
#include <vector>

namespace activextest {

class HostClient {
 public:
  // `inChild`, when given, runs in the host's process before it executes (a seccomp filter).
  explicit HostClient(const QProcessEnvironment& environment, const std::function<void()>& inChild = {});
  ~HostClient();

  // Sends a request (an "id" is added) and answers the reply; an empty object when none came.
  QJsonObject Request(QJsonObject request);
  // Sends bytes as one frame and answers the next reply.
  QJsonObject RequestRaw(const QByteArray& bytes);
  // How many frames the last reply took, and the size of the largest.
  size_t LastFrames() const { return m_lastFrames; }
  size_t LastLargestFrame() const { return m_lastLargest; }
  bool Running() const { return m_process.state() == QProcess::Running; }
  // The libraries the host has mapped, as /proc lists them.
  std::string MappedFiles() const;
  // Closes the host's input and waits for it to end; its exit code.
  int Finish();

 private:
  bool ReadBytes(char* buffer, qint64 size);
  QJsonObject ReadReply();

  QProcess m_process;
  int m_nextId = 1;
  size_t m_lastFrames = 0;
  size_t m_lastLargest = 0;
};

}  // namespace activextest
