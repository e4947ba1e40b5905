// The page server of tests/page_server.py on a free port of 127.0.0.1 or [::1], serving a folder
// of the test's own; one server is one origin. Stopped when the object goes.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <filesystem>
#include <string>

namespace activextest {

// A line of the process's output that starts with the prefix, read within the deadline; empty
// when none came.
std::string AwaitLine(QProcess& process, const std::string& prefix, const QDeadlineTimer& deadline);

// The loopback address a page server listens on.
enum class Loopback { kIpv4, kIpv6 };

class PageServer {
 public:
  // Serves `site`; results the page posts are stored in `results`.
  PageServer(const std::filesystem::path& site, const std::filesystem::path& results,
             Loopback loopback = Loopback::kIpv4);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // "http://127.0.0.1:<port>" or "http://[::1]:<port>"; empty when the server did not start.
  const std::string& Origin() const { return m_origin; }
  QProcess& Process() { return m_process; }

 private:
  QProcess m_process;
  std::string m_origin;
};

}  // namespace activextest
