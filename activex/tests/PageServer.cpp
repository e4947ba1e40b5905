/*
 * Starts the Python page server as a child process and takes the port from the first line it
 * prints, which also shows that it is up. If no line comes within the deadline, the origin stays
 * empty.
 */
#include "PageServer.h"

#include "WaitDeadline.h"

namespace activextest {

std::string AwaitLine(QProcess& process, const std::string& prefix, const QDeadlineTimer& deadline) {
  for (;;) {
    // Lines already buffered are used up before waiting; those without the prefix are dropped for
    // good.
    while (process.canReadLine()) {
      const std::string line = process.readLine().trimmed().toStdString();
      if (line.rfind(prefix, 0) == 0) {
        return line;
      }
    }
    if (deadline.hasExpired() || !process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
      return {};
    }
  }
}

PageServer::PageServer(const std::filesystem::path& site, const std::filesystem::path& results, Loopback loopback) {
  QStringList arguments{QString::fromUtf8(KZ4_TEST_SOURCE_DIR) + "/page_server.py", QString::fromStdString(site.string()),
                        QString::fromStdString(results.string())};
  if (loopback == Loopback::kIpv6) {
    arguments.append("ipv6");
  }
  m_process.start("python3", arguments);
  // The empty prefix matches any line.
  const std::string port = AwaitLine(m_process, "", QDeadlineTimer(kz4test::kWaitDeadlineMs));
  if (!port.empty()) {
    m_origin = (loopback == Loopback::kIpv6 ? "http://[::1]:" : "http://127.0.0.1:") + port;
  }
}

PageServer::~PageServer() {
  m_process.kill();
  m_process.waitForFinished(kz4test::kWaitDeadlineMs);
}

}  // namespace activextest
