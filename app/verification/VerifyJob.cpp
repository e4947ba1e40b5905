#include "VerifyJob.h"

void VerifyJob::SetState(int32_t value) {
  {
    // Stored under the lock so that a waiter between its check and its sleep cannot miss it.
    std::lock_guard<std::mutex> lock(m_wakeLock);
    state.store(value, std::memory_order_release);
  }
  m_wake.notify_all();
}

void VerifyJob::AskPage(int32_t questionStep) {
  SetStep(questionStep);
  SetState(kVerifyWaiting);
  WaitForState([](int32_t s) { return s != kVerifyWaiting; });
}
