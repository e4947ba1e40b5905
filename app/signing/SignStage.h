// The stage protocol between a signing page (user-interface thread) and the worker that runs one
// stage of its SignJob: the page prepares the job and starts the stage, the worker runs it and
// stores its result and then the done word, and the page's 100 ms timer collects it.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "SignJob.h"

// One stage's work on the job, run on the worker: its result (0 success).
using SignStageWork = std::function<int32_t(SignJob&)>;

// The worker's entry: logs its start, runs the work once, stores the result, then 1 in the done
// word (release), logs its end and answers 0. It reaches the page only through the job.
int RunSignStage(const std::shared_ptr<SignJob>& job, const SignStageWork& work);

// The stages the facade offers, as a worker runs them on the job's Sign.
// Time stamp from the TsaEntry the stage input points at: mode 0 a signature time stamp of the
// job's signature index (or its countersignature m_strTargetId), mode 1 an archive time stamp of
// the job's signature index.
int32_t TimeStampStage(SignJob& job);
// Validation data of the job's signature index.
int32_t ValidationDataStage(SignJob& job);
// The signature time stamp from the entry's server for the job's signature index (or its
// countersignature m_strTargetId), whatever the entry's mode.
struct TsaEntry;
int32_t SignatureTimeStamp(SignJob& job, const TsaEntry& entry);

// Starts a stage's worker thread; std::thread unless replaced. Tests replace it with one that
// throws std::system_error, as std::thread does when the system gives no thread, to see how a
// page meets a worker that cannot start. An empty starter restores std::thread.
using SignStageThreadStarter = std::function<std::thread(std::function<void()>)>;
void SetSignStageThreadStarter(SignStageThreadStarter starter);

// How a collected stage ended.
enum class SignStageOutcome {
  Done,     // result 0: the page starts the next stage or finishes the request
  Failed,   // result not 0: the stage has shown its failure; the page re-enables itself
  Stopped,  // the stop word was set: the page reports the stopped run
};

// The page's side of the protocol: starts a worker on the job and polls its done word with a
// 100 ms timer on the user-interface thread. At most one stage runs at a time. The destructor
// writes 1 to the stop word and joins a running worker.
class SignStageRunner : public QObject {
 public:
  // Called on the user-interface thread once the done word reads 1, with the step the stage was
  // started with; the timer is already stopped and the worker joined.
  using Collected = std::function<void(int step, SignStageOutcome outcome)>;

  explicit SignStageRunner(Collected collected, QObject* parent = nullptr);
  ~SignStageRunner() override;
  SignStageRunner(const SignStageRunner&) = delete;
  SignStageRunner& operator=(const SignStageRunner&) = delete;

  // Writes 0 to the stop and done words, starts the worker with the work and a 100 ms timer
  // for `step`. False, with nothing running, when a stage still runs or no thread could be
  // started; the caller then says so and returns to idle.
  bool Start(std::shared_ptr<SignJob> job, SignStageWork work, int step);
  // Asks the running worker to stop (1 in the stop word).
  void RequestStop();
  bool Running() const { return m_worker.joinable(); }
  // Timer ticks seen while the current or last stage ran.
  int Ticks() const { return m_ticks; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void StopTimerAndJoin();

  Collected m_collected;
  std::shared_ptr<SignJob> m_job;
  std::thread m_worker;
  int m_timerId = 0;
  int m_step = 0;
  int m_ticks = 0;
};
