#include "SignStage.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>
#include <chrono>
#include <system_error>
#include <utility>

#include "SignLog.h"
#include "TransferStop.h"
#include "TsaEntry.h"

namespace {

constexpr int kPollMilliseconds = 100;
constexpr std::chrono::milliseconds kJoinPollInterval{5};

SignStageThreadStarter& ThreadStarter() {
  static SignStageThreadStarter starter;
  return starter;
}

}  // namespace

void SetSignStageThreadStarter(SignStageThreadStarter starter) {
  ThreadStarter() = std::move(starter);
}

int RunSignStage(const std::shared_ptr<SignJob>& job, const SignStageWork& work) {
  LogSignStart(u"RunSignStage", u"4.10");
  int32_t result = 0;
  {
    // A stop request also ends a wait for a server at once: the stage's exchanges watch the
    // stop word.
    const kz4::http::TransferStop watching(job->m_nStop);
    result = work(*job);
  }
  job->m_nResult.store(result, std::memory_order_relaxed);
  // Everything the stage wrote (the result, the facade's signed text) is seen by the page once
  // it reads the done word at 1.
  job->m_nDone.store(1, std::memory_order_release);
  LogSignEnd(u"RunSignStage", u"4.18", LogNumber(result));
  return 0;
}

int32_t TimeStampStage(SignJob& job) {
  const auto* entry = static_cast<const TsaEntry*>(job.m_pStageInput);
  if (entry == nullptr) {
    return -1;
  }
  if (entry->m_nMode == 1) {
    return job.m_sign.SignXadesA(entry->m_strLogin, entry->m_strPassword, entry->m_strAddress,
                                 job.m_nSignatureIndex);
  }
  return SignatureTimeStamp(job, *entry);
}

int32_t SignatureTimeStamp(SignJob& job, const TsaEntry& entry) {
  return job.m_sign.SignXadesT(entry.m_strAddress, entry.m_strLogin, job.m_nSignatureIndex, job.m_strTargetId,
                               entry.m_strPassword);
}

int32_t ValidationDataStage(SignJob& job) { return job.m_sign.SignXadesXL(job.m_nSignatureIndex); }

SignStageRunner::SignStageRunner(Collected collected, QObject* parent)
    : QObject(parent), m_collected(std::move(collected)) {}

SignStageRunner::~SignStageRunner() {
  // A page that goes away stops its worker (one that works through several units reads the
  // stop word between them) and waits for it: the stage input lies in the page.
  RequestStop();
  StopTimerAndJoin();
}

bool SignStageRunner::Start(std::shared_ptr<SignJob> job, SignStageWork work, int step) {
  if (Running() || !job) {
    return false;
  }
  job->m_nStop.store(0, std::memory_order_relaxed);
  job->m_nDone.store(0, std::memory_order_relaxed);
  try {
    std::function<void()> body = [job, work = std::move(work)] { RunSignStage(job, work); };
    m_worker = ThreadStarter() ? ThreadStarter()(std::move(body)) : std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  m_job = std::move(job);
  m_step = step;
  m_ticks = 0;
  m_timerId = startTimer(kPollMilliseconds);
  return true;
}

void SignStageRunner::RequestStop() {
  if (m_job) {
    m_job->m_nStop.store(1, std::memory_order_relaxed);
  }
}

void SignStageRunner::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timerId) {
    QObject::timerEvent(event);
    return;
  }
  ++m_ticks;
  if (m_job->m_nDone.load(std::memory_order_acquire) != 1) {
    return;
  }
  SignStageOutcome outcome = SignStageOutcome::Done;
  if (m_job->m_nStop.load(std::memory_order_relaxed) != 0) {
    outcome = SignStageOutcome::Stopped;
  } else if (m_job->m_nResult.load(std::memory_order_relaxed) != 0) {
    outcome = SignStageOutcome::Failed;
  }
  StopTimerAndJoin();
  // The callback may start the next stage on this runner.
  if (m_collected) {
    m_collected(m_step, outcome);
  }
}

void SignStageRunner::StopTimerAndJoin() {
  if (m_timerId != 0) {
    killTimer(m_timerId);
    m_timerId = 0;
  }
  if (m_worker.joinable()) {
    // A stage's message box is answered on the user-interface thread, which is this one: while
    // the worker runs, the requests it queues there are delivered, so that it can end.
    QCoreApplication* application = QCoreApplication::instance();
    while (m_job->m_nDone.load(std::memory_order_acquire) != 1) {
      if (application != nullptr) {
        QCoreApplication::sendPostedEvents(application, QEvent::MetaCall);
      }
      std::this_thread::sleep_for(kJoinPollInterval);
    }
    m_worker.join();
  }
  m_job.reset();
}
