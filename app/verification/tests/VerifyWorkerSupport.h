// The page's side of a verification run for the worker's tests: the job started on the worker,
// each question answered by the test's script, every wait bounded by a deadline, and the
// verification screen's texts of the built text.dat made current.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "LoadLanguageTexts.h"
#include "ProgramValues.h"
#include "SelectLanguage.h"
#include "TextConversions.h"
#include "VerifyJob.h"
#include "VerifyWorkerRun.h"
#include "WaitDeadline.h"

namespace verifytest {

// What the test's page answers to a question (the job's step on entry): it writes answer data
// or a cancelled step; the state goes back to working afterwards.
using PageScript = std::function<void(VerifyJob& job, int32_t question)>;

// The questions the page was asked, in order, and the state the run ended in.
struct PageRecord {
  std::vector<int32_t> questions;
  int32_t endState = -1;
};

// Runs the job like the page: starts the worker, answers every question by the script, and
// closes the run once the worker has ended (or the deadline has passed: then the test fails,
// and closing answers the rest as cancelled).
inline PageRecord RunAsPage(const std::shared_ptr<VerifyJob>& job, const PageScript& script,
                            std::chrono::milliseconds limit = kz4test::kRunDeadline) {
  PageRecord record;
  VerifyWorkerRun run(job);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const int32_t state = job->WaitForState(
        [](int32_t s) { return s == kVerifyWaiting || IsFinalVerifyState(s); }, deadline);
    if (IsFinalVerifyState(state)) {
      break;
    }
    if (state != kVerifyWaiting) {
      ADD_FAILURE() << "the worker did not end by the deadline, at step "
                    << job->step.load(std::memory_order_acquire);
      break;
    }
    const int32_t question = job->step.load(std::memory_order_acquire);
    record.questions.push_back(question);
    if (record.questions.size() > 20) {
      ADD_FAILURE() << "the worker keeps asking " << question;
      break;
    }
    script(*job, question);
    job->SetState(kVerifyWorking);
  }
  run.Close();
  record.endState = job->state.load(std::memory_order_acquire);
  return record;
}

// The texts of the program's text.dat, Polish current.
inline void LoadPolishTexts() {
  g_szProgramDir = WideFromNarrow(std::filesystem::path(KZ4_TEXT_DAT).parent_path().string());
  LoadLanguageTexts();
  g_nLanguage = 0;
  SelectLanguage();
}

// The worker's texts (LoadPolishTexts) and the schemas its schema check reads from the program
// folder, which becomes the given one.
inline void PrepareWorkerProgramFolder(const std::filesystem::path& program) {
  LoadPolishTexts();
  g_szProgramDir = WideFromNarrow(program.string());
  const std::filesystem::path schemas = program / "korvandelData";
  std::filesystem::create_directories(schemas);
  for (const char* schema : {"xmldsig-core-schema.xsd", "XAdES.xsd"}) {
    std::filesystem::copy_file(std::filesystem::path(KZ4_SCHEMA_DIR) / schema, schemas / schema);
  }
}

}  // namespace verifytest
