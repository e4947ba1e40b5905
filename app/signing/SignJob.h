// The record a signing page shares with the worker that runs one long stage: the words by which
// they talk, the facade whose engine and signed text pass from stage to stage, the signature a
// stage extends, the stage's input and the signature policy. Page and worker own it jointly
// (std::shared_ptr), so a worker never outlives its job.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "EpesPolicy.h"
#include "Sign.h"

class CKorvandelApp;

struct SignJob {
  // The facade without an engine, empty texts, no stage input, policy mode 0, words and index 0.
  explicit SignJob(const CKorvandelApp& app);
  SignJob(const SignJob&) = delete;
  SignJob& operator=(const SignJob&) = delete;

  // 0 go on; 1 the page asks the worker to stop. Written by the page only.
  std::atomic<int32_t> m_nStop{0};
  // 0 while a stage runs; the worker stores 1 (release) as its last action, the page reads it
  // (acquire) before it looks at the result or the facade.
  std::atomic<int32_t> m_nDone{0};
  // The worker's result (0 success, -1 failure for the facade's stages), stored before the done
  // word; the page does not reset it before a stage.
  std::atomic<int32_t> m_nResult{0};
  Sign m_sign;
  // Id of the countersignature a time-stamp stage stamps; empty for the signature itself.
  std::u16string m_strTargetId;
  // Index of the signature the time-stamp and validation-data stages extend.
  int32_t m_nSignatureIndex = 0;
  // The record the running stage reads (a page's TsaEntry, a page's request); owned by the
  // page, never freed by the job.
  void* m_pStageInput = nullptr;
  EpesPolicy m_policy;
};
