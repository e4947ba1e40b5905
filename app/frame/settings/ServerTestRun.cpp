#include "ServerTestRun.h"

#include <QMetaObject>

#include "TransferStop.h"

ServerTestRun::ServerTestRun(QObject& receiver, Work work, Done done)
    : m_shared(std::make_shared<Shared>()) {
  m_thread = std::thread([shared = m_shared, &receiver, work = std::move(work),
                          done = std::move(done)] {
    bool passed = false;
    const kz4::http::TransferStop watching(shared->stop);
    try {
      passed = work(shared->stop);
    } catch (...) {
      // A test that broke off (out of memory, say) has failed; it must not end the program.
    }
    shared->finished = true;
    // The receiver outlives the thread (its owner joins before it goes), and a queued call to
    // a receiver deleted meanwhile is dropped; a stopped run reports nothing.
    QMetaObject::invokeMethod(
        &receiver,
        [shared, done, passed] {
          if (!shared->stop) {
            done(passed);
          }
        },
        Qt::QueuedConnection);
  });
}

ServerTestRun::~ServerTestRun() { Stop(); }

void ServerTestRun::Stop() {
  m_shared->stop = 1;
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

bool ServerTestRun::Running() const { return !m_shared->finished; }
