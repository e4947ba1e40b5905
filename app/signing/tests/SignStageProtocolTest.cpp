// The stage protocol with stages made for the test: the page's timer collects a finished stage
// on its first tick, requests follow one another on one job, a stop is reported as such, and a
// runner that goes away stops and joins its worker. Waits are for the state, with a deadline.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "DialogServices.h"
#include "EpesPolicy.h"
#include "KorvandelApp.h"
#include "ScriptedDialogServices.h"
#include "SignJob.h"
#include "SignStage.h"
#include "StageTestSupport.h"
#include "TsaEntry.h"

namespace {

using signingtest::kStageDeadlineMs;
using signingtest::WaitForWord;

struct Collected {
  int step = 0;
  SignStageOutcome outcome = SignStageOutcome::Done;
  int count = 0;
};

class SignStageProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override { signingtest::TestApplication(); }

  SignStageRunner::Collected Recorder() {
    return [this](int step, SignStageOutcome outcome) {
      m_collected.step = step;
      m_collected.outcome = outcome;
      ++m_collected.count;
    };
  }

  bool WaitForCollected(int count) {
    return QTest::qWaitFor([&] { return m_collected.count >= count; }, kStageDeadlineMs);
  }

  CKorvandelApp m_app;
  std::shared_ptr<SignJob> m_job = std::make_shared<SignJob>(m_app);
  Collected m_collected;
};

TEST_F(SignStageProtocolTest, NewJobIsEmpty) {
  EXPECT_EQ(m_job->m_nStop.load(), 0);
  EXPECT_EQ(m_job->m_nDone.load(), 0);
  EXPECT_EQ(m_job->m_nResult.load(), 0);
  EXPECT_FALSE(m_job->m_sign.HasEngine());
  EXPECT_TRUE(m_job->m_sign.m_strSigned.empty());
  EXPECT_TRUE(m_job->m_strTargetId.empty());
  EXPECT_EQ(m_job->m_nSignatureIndex, 0);
  EXPECT_EQ(m_job->m_pStageInput, nullptr);
  EXPECT_EQ(m_job->m_policy.m_nMode, 0);
}

TEST(EpesPolicyTest, ChoiceGivesMode) {
  struct Case {
    int choice;
    int mode;
  } cases[] = {{1, 4}, {2, 2}, {0, 0}, {3, 0}, {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    const EpesPolicy policy(c.choice, u"1.2.616.1", u"http://polityka/p.pdf", u"Opis polityki");
    EXPECT_EQ(policy.m_nMode, c.mode);
    EXPECT_EQ(policy.m_strOid, u"1.2.616.1");
    EXPECT_EQ(policy.m_strUrl, u"http://polityka/p.pdf");
    EXPECT_EQ(policy.m_strDescription, u"Opis polityki");
  }
}

// A stage that has finished before the first tick is collected on that tick.
TEST_F(SignStageProtocolTest, FinishedStageIsCollectedOnTheFirstTick) {
  SignStageRunner runner(Recorder());
  std::thread::id workerThread;
  ASSERT_TRUE(runner.Start(
      m_job,
      [&workerThread](SignJob&) {
        workerThread = std::this_thread::get_id();
        return 0;
      },
      7));
  ASSERT_TRUE(WaitForWord(m_job->m_nDone, 1));
  EXPECT_EQ(m_collected.count, 0);  // nothing happens before a tick
  ASSERT_TRUE(WaitForCollected(1));
  EXPECT_EQ(runner.Ticks(), 1);
  EXPECT_EQ(m_collected.step, 7);
  EXPECT_EQ(m_collected.outcome, SignStageOutcome::Done);
  EXPECT_FALSE(runner.Running());
  EXPECT_NE(workerThread, std::this_thread::get_id());
  EXPECT_NE(workerThread, std::thread::id());
}

// Two requests in a row on one job: the second starts with the stop and done words at 0 and the
// first's result still in place until its own worker writes one.
TEST_F(SignStageProtocolTest, SecondRequestStartsWithWordsClearedAndTheFirstResult) {
  SignStageRunner runner(Recorder());
  ASSERT_TRUE(runner.Start(m_job, [](SignJob&) { return -1; }, 1));
  ASSERT_TRUE(WaitForCollected(1));
  EXPECT_EQ(m_collected.outcome, SignStageOutcome::Failed);
  EXPECT_EQ(m_job->m_nResult.load(), -1);
  EXPECT_EQ(m_job->m_nDone.load(), 1);

  m_job->m_nStop.store(1);  // left over from an earlier stopped run
  struct Seen {
    int stop = -2, done = -2, result = -2;
  } seen;
  ASSERT_TRUE(runner.Start(
      m_job,
      [&seen](SignJob& job) {
        seen = {job.m_nStop.load(), job.m_nDone.load(), job.m_nResult.load()};
        return 0;
      },
      2));
  ASSERT_TRUE(WaitForCollected(2));
  EXPECT_EQ(seen.stop, 0);
  EXPECT_EQ(seen.done, 0);
  EXPECT_EQ(seen.result, -1);
  EXPECT_EQ(m_collected.step, 2);
  EXPECT_EQ(m_collected.outcome, SignStageOutcome::Done);
  EXPECT_EQ(m_job->m_nResult.load(), 0);
}

// The collector may start the next stage of the chain from its callback.
TEST_F(SignStageProtocolTest, ChainOfStagesRunsFromTheCollector) {
  std::vector<int> steps;
  std::unique_ptr<SignStageRunner> runner;
  runner = std::make_unique<SignStageRunner>([&](int step, SignStageOutcome outcome) {
    steps.push_back(step);
    if (outcome == SignStageOutcome::Done && step < 3) {
      EXPECT_TRUE(runner->Start(m_job, [](SignJob& job) { return job.m_nSignatureIndex++, 0; },
                                step + 1));
    }
  });
  ASSERT_TRUE(runner->Start(m_job, [](SignJob&) { return 0; }, 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return steps.size() == 3 && !runner->Running(); }, kStageDeadlineMs));
  EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(m_job->m_nSignatureIndex, 2);
}

TEST_F(SignStageProtocolTest, StopIsReportedAsStopped) {
  SignStageRunner runner(Recorder());
  ASSERT_TRUE(runner.Start(
      m_job,
      [](SignJob& job) { return WaitForWord(job.m_nStop, 1) ? 0 : -1; },
      4));
  EXPECT_FALSE(runner.Start(m_job, [](SignJob&) { return 0; }, 5));  // one stage at a time
  runner.RequestStop();
  ASSERT_TRUE(WaitForCollected(1));
  EXPECT_EQ(m_collected.step, 4);
  EXPECT_EQ(m_collected.outcome, SignStageOutcome::Stopped);
}

// A runner (page) that goes away asks its worker to stop and joins it; the job lives on with
// whoever still holds it.
TEST_F(SignStageProtocolTest, RunnerThatGoesAwayStopsAndJoinsItsWorker) {
  std::weak_ptr<SignJob> weak = m_job;
  {
    SignStageRunner runner(Recorder());
    ASSERT_TRUE(runner.Start(
        m_job,
        [](SignJob& job) { return WaitForWord(job.m_nStop, 1) ? 0 : -1; },
        1));
    m_job.reset();  // the page's own reference goes first
    EXPECT_FALSE(weak.expired());
  }
  EXPECT_TRUE(weak.expired());  // the worker was joined and let go of the job
  EXPECT_EQ(m_collected.count, 0);
}

// A runner destroyed while its worker waits for a message box on this thread delivers the box
// and joins, instead of waiting for a worker that waits for it.
TEST_F(SignStageProtocolTest, RunnerThatGoesAwayDuringABoxAnswersItAndJoins) {
  ScriptedDialogServices dialogs;
  dialogs.AddMessageAnswer(MessageAnswer::Ok);
  ScopedDialogServices installed(dialogs);
  {
    SignStageRunner runner(Recorder());
    ASSERT_TRUE(runner.Start(
        m_job,
        [](SignJob&) {
          MessageRequest box;
          box.text = u"z wątku";
          box.caption = u"XAdES-T";
          return CurrentDialogServices().Message(box) == MessageAnswer::Ok ? 0 : -1;
        },
        1));
  }
  EXPECT_EQ(m_job->m_nDone.load(), 1);
  EXPECT_EQ(m_job->m_nResult.load(), 0);
  const std::vector<ScriptedDialogServices::Asked> asked = dialogs.AskedSoFar();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].message.text, u"z wątku");
  EXPECT_EQ(asked[0].answeredOn, std::this_thread::get_id());
}

// The time-stamp stage reads its input from the job; without one it fails without a box.
TEST_F(SignStageProtocolTest, TimeStampStageWithoutInputFails) {
  SignStageRunner runner(Recorder());
  ASSERT_TRUE(runner.Start(m_job, TimeStampStage, 1));
  ASSERT_TRUE(WaitForCollected(1));
  EXPECT_EQ(m_collected.outcome, SignStageOutcome::Failed);
  EXPECT_EQ(m_job->m_nResult.load(), -1);
}

}  // namespace
