#include "PasswordPrompt.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "CertsTexts.h"
#include "SecretWiper.h"

namespace {

// The terminal settings to put back when a signal ends the program while echo is off.
struct termios g_savedTerminal;
volatile sig_atomic_t g_echoOff = 0;

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

void RestoreAndRaise(int signal) {
  if (g_echoOff != 0) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Echo off on standard input while the object lives.
class EchoOff {
 public:
  EchoOff() {
    if (::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0) {
      return;
    }
    struct sigaction action {};
    action.sa_handler = RestoreAndRaise;
    ::sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kRestoringSignals); ++i) {
      ::sigaction(kRestoringSignals[i], &action, &m_previous[i]);
    }
    struct termios quiet = g_savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    g_echoOff = 1;
    m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (g_echoOff != 0) {
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
      g_echoOff = 0;
      for (size_t i = 0; i < std::size(kRestoringSignals); ++i) {
        ::sigaction(kRestoringSignals[i], &m_previous[i], nullptr);
      }
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

  bool Active() const { return m_active; }

 private:
  struct sigaction m_previous[std::size(kRestoringSignals)] {};
  bool m_active = false;
};

// One line of standard input, read byte by byte so that nothing beyond it is taken from the
// stream. The buffer is reserved first, so the password is never copied by a reallocation.
bool ReadLine(std::string& line) {
  line.reserve(PasswordPrompt::kMaxLength + 1);
  bool any = false;
  char c = 0;
  while (::read(STDIN_FILENO, &c, 1) == 1) {
    any = true;
    if (c == '\n') {
      break;
    }
    if (line.size() == PasswordPrompt::kMaxLength) {
      kz4::openssl::WipeSecret(line);
      return false;
    }
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return any;
}

}  // namespace

bool PasswordPrompt::Read(const std::string& prompt, std::string& password) {
  kz4::openssl::WipeSecret(password);
  if (::isatty(STDIN_FILENO) != 1) {
    return ReadLine(password);
  }
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  bool read = false;
  {
    const EchoOff echoOff;
    if (!echoOff.Active()) {
      std::fprintf(stderr, "\n%s\n", CertsTextOf(kCertsEchoStaysOn).c_str());
      return false;
    }
    read = ReadLine(password);
  }
  std::fputs("\n", stderr);
  return read;
}
