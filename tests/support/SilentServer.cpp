/*
 * Opens a loopback listening socket and never calls accept, so clients connect but get no reply. A
 * failed setup step leaves m_socket at -1, which Close and WaitForClient test before using it, and
 * the port at 0.
 */
#include "SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kz4test {
namespace {

// Connections the kernel completes without the server taking them.
constexpr int kQueueLength = 16;

}  // namespace

SilentServer::SilentServer() {
  m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) {
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one; getsockname then writes the choice back into address.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(m_socket, kQueueLength) != 0 ||
      ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(m_socket);
    m_socket = -1;
    return;
  }
  m_port = ntohs(address.sin_port);
}

SilentServer::~SilentServer() { Close(); }

void SilentServer::Close() {
  if (m_socket >= 0) {
    ::close(m_socket);
    // Keeps the destructor, after an explicit Close, from closing a descriptor number reused
    // since.
    m_socket = -1;
  }
}

std::string SilentServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

bool SilentServer::WaitForClient(std::chrono::milliseconds deadline) const {
  if (m_socket < 0) {
    return false;
  }
  // A listening socket reads as readable while a completed connection waits in its queue.
  pollfd watched{m_socket, POLLIN, 0};
  // poll gives 0 at the deadline and -1 on an error; both answer false.
  return ::poll(&watched, 1, static_cast<int>(deadline.count())) == 1 && (watched.revents & POLLIN) != 0;
}

}  // namespace kz4test
