// One server test on a worker thread of its own. The work gets a stop word it may look at; when
// it returns, its result is handed to the receiver on the receiver's (user-interface) thread,
// unless the run was stopped first. Stopping, and destroying the run, joins the thread: an HTTP
// exchange in flight ends soon after the stop, also with a server that never answers, so the
// user-interface thread does not wait for the exchange's own deadline.
#pragma once

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class ServerTestRun {
 public:
  using Work = std::function<bool(const std::atomic<int32_t>& stop)>;
  using Done = std::function<void(bool passed)>;

  ServerTestRun(QObject& receiver, Work work, Done done);
  ~ServerTestRun();
  ServerTestRun(const ServerTestRun&) = delete;
  ServerTestRun& operator=(const ServerTestRun&) = delete;

  // Sets the stop word (the result is then dropped) and joins the worker.
  void Stop();
  // True until the work has returned.
  bool Running() const;

 private:
  struct Shared {
    std::atomic<int32_t> stop{0};  // also the word the HTTP layer watches (TransferStop)
    std::atomic<bool> finished{false};
  };
  std::shared_ptr<Shared> m_shared;
  std::thread m_thread;
};
