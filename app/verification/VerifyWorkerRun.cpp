/*
 * Runs MyVerify2 on its own thread and ends it in order: Close requests a stop, answers pending
 * questions as cancelled, and joins after a final state.
 */
#include "VerifyWorkerRun.h"

#include "MyVerify2.h"
#include "VerifyJob.h"

void AnswerCancelled(VerifyJob& job) {
  if (job.state.load(std::memory_order_acquire) != kVerifyWaiting) {
    return;
  }
  switch (job.step.load(std::memory_order_acquire)) {
    case verifystep::kAskReferencedFiles:
      job.step.store(verifystep::kReferencedFilesCancelled, std::memory_order_release);
      break;
    case verifystep::kAskSignerCrlAddress:
      job.step.store(verifystep::kSignerCrlAddressCancelled, std::memory_order_release);
      break;
    case verifystep::kAskAuthorityCrlAddress:
      job.step.store(verifystep::kAuthorityCrlAddressCancelled, std::memory_order_release);
      break;
    default:
      break;  // the OCSP question: No changes nothing
  }
  // Comes last because it wakes AskPage: the cancelled step must be stored before the worker goes
  // on.
  job.SetState(kVerifyWorking);
}

VerifyWorkerRun::VerifyWorkerRun(std::shared_ptr<VerifyJob> job) : m_job(std::move(job)) {
  // Reset before the thread starts, so Close cannot mistake an earlier run's final state for this
  // one's.
  m_job->stop.store(kVerifyRunning, std::memory_order_release);
  m_job->step.store(0, std::memory_order_release);
  m_job->SetState(kVerifyWorking);
  m_thread = std::thread(MyVerify2, m_job);
}

VerifyWorkerRun::~VerifyWorkerRun() { Close(); }

void VerifyWorkerRun::Close() {
  if (!m_thread.joinable()) {
    return;
  }
  m_job->stop.store(kVerifyStopRequested, std::memory_order_release);
  // The worker may ask again before it sees the stop, so one cancelled answer may not be enough.
  for (;;) {
    const int32_t state = m_job->WaitForState(
        [](int32_t s) { return s == kVerifyWaiting || IsFinalVerifyState(s); });
    if (IsFinalVerifyState(state)) {
      break;
    }
    AnswerCancelled(*m_job);
  }
  m_thread.join();
}
