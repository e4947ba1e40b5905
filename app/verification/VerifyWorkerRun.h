// The page's side of one verification run: it starts the worker on a job it shares with it,
// answers questions as cancelled when it goes away, and joins the worker before it is gone.
#pragma once

#include <memory>
#include <thread>

struct VerifyJob;

// Answers the open question of a waiting job as the user's cancel (the referenced files and
// the CRL addresses get their cancelled answer, the OCSP question a No) and lets the worker go
// on. Nothing happens unless the job waits.
void AnswerCancelled(VerifyJob& job);

class VerifyWorkerRun {
 public:
  // Stop word, state and step 0, then MyVerify2 on a new thread.
  explicit VerifyWorkerRun(std::shared_ptr<VerifyJob> job);
  // Close().
  ~VerifyWorkerRun();
  VerifyWorkerRun(const VerifyWorkerRun&) = delete;
  VerifyWorkerRun& operator=(const VerifyWorkerRun&) = delete;

  // Sets the stop word, answers every question still asked as cancelled until the worker has
  // ended, and joins it. The work in flight (a network request) ends within its own deadline.
  void Close();
  const std::shared_ptr<VerifyJob>& Job() const { return m_job; }

 private:
  std::shared_ptr<VerifyJob> m_job;
  std::thread m_thread;
};
