// A server on a free port of 127.0.0.1 that takes connections and never answers: the kernel
// completes each connection from the listening socket's queue and keeps what the client sends,
// and nothing is ever read or written back. Closing it (at the end of its life) resets the
// connections still waiting.
#pragma once

#include <chrono>
#include <string>

namespace kz4test {

class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  // 0 when no listening socket could be made.
  int Port() const { return m_port; }
  // "http://127.0.0.1:PORT" followed by the path.
  std::string Url(const std::string& path) const;
  // Stops listening now; the clients still waiting see their connections reset.
  void Close();
  // Waits until a client has connected (one waits in the queue), at most `deadline`.
  bool WaitForClient(std::chrono::milliseconds deadline) const;

 private:
  int m_socket = -1;
  int m_port = 0;
};

}  // namespace kz4test
