// One verification run of one signature or countersignature: what the page hands the worker,
// the words both sides use to talk, and what the worker found. The page and the worker hold the
// job together (shared ownership), so neither outlives the other's use of it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AnalizeSign.h"
#include "TextsInEveryLanguage.h"
#include "TrustedListRun.h"
#include "VerifyResult.h"

class CKorvandelApp;

// Stop word.
inline constexpr int32_t kVerifyNoRun = -1;
inline constexpr int32_t kVerifyRunning = 0;
inline constexpr int32_t kVerifyStopRequested = 1;

// State word.
inline constexpr int32_t kVerifyWorking = 0;
inline constexpr int32_t kVerifyWaiting = 1;
inline constexpr int32_t kVerifyStopped = 2;
inline constexpr int32_t kVerifyFinished = 3;
inline constexpr int32_t kVerifyNotReadable = 4;

// Step codes: progress, the questions and their cancelled answers.
namespace verifystep {
inline constexpr int32_t kSchemaChecked = 1;
inline constexpr int32_t kAskReferencedFiles = 2;
inline constexpr int32_t kReferencedFilesCancelled = 3;
inline constexpr int32_t kVerifiedAgain = 4;
inline constexpr int32_t kSignatureAndPolicyDone = 5;
inline constexpr int32_t kCommitmentAndFiles = 6;
inline constexpr int32_t kSignerOcsp = 17;
inline constexpr int32_t kAfterOcsp = 18;  // also the question after an OCSP request failed
inline constexpr int32_t kOcspDone = 19;
inline constexpr int32_t kSignerChain = 20;
inline constexpr int32_t kSignerCrlFetch = 21;
inline constexpr int32_t kSignerCrlDone = 22;
inline constexpr int32_t kAskSignerCrlAddress = 23;
inline constexpr int32_t kSignerCrlAddressCancelled = 25;
inline constexpr int32_t kSignerStatusRecorded = 32;
inline constexpr int32_t kCertificateDone = 33;
inline constexpr int32_t kBeforeStamps = 34;
inline constexpr int32_t kStampRead = 289;
inline constexpr int32_t kAuthorityOcsp = 290;
inline constexpr int32_t kAfterAuthorityOcsp = 291;
inline constexpr int32_t kAuthorityChain = 292;
inline constexpr int32_t kAuthorityCrlFetch = 293;
inline constexpr int32_t kAuthorityCheckDone = 294;
inline constexpr int32_t kAskAuthorityCrlAddress = 295;
inline constexpr int32_t kAuthorityCrlAddressCancelled = 297;
}  // namespace verifystep

// Outcome flags.
namespace verifyflag {
inline constexpr uint32_t kNotReadable = 0x1;
inline constexpr uint32_t kSchemaFailed = 0x2;
inline constexpr uint32_t kSignatureInvalid = 0x4;
// The signature could not be checked: files it refers to cannot be found.
inline constexpr uint32_t kSignatureUnsettled = 0x20;
inline constexpr uint32_t kSignerInvalid = 0x8;
inline constexpr uint32_t kSignerUnsettled = 0x10;
inline constexpr uint32_t kAuthorityInvalid = 0x80;
inline constexpr uint32_t kAuthorityUnsettled = 0x100;
inline constexpr uint32_t kEpesImplied = 0x1000;
inline constexpr uint32_t kEpesExplicit = 0x2000;
inline constexpr uint32_t kEpesNoHashText = 0x4000;
inline constexpr uint32_t kEpesHashWrong = 0x8000;
inline constexpr uint32_t kEpesUriUnreadable = 0x10000;
inline constexpr uint32_t kEpesHashWrongSecond = 0x20000;
// The policy document at its address no longer matches the signature's SigPolicyHash.
inline constexpr uint32_t kEpesPolicyChanged = 0x40000;
}  // namespace verifyflag

struct VerifyJob {
  // Written by the page (0 on start, 1 on a stop request, -1 after collecting); read by the
  // worker at its stop checks.
  std::atomic<int32_t> stop{kVerifyNoRun};
  // Written by the worker (1 to 4) and by the page (0 after answering a question).
  std::atomic<int32_t> state{kVerifyWorking};
  // Written by the worker; the page writes the cancelled answers (3, 25, 297).
  std::atomic<int32_t> step{0};
  // Written by the worker only, read by the page after a final state or while it waits.
  std::atomic<uint32_t> flags{0};
  uint32_t lastError = 0;
  // Why the signature failed; a line break parts a change from the files not found.
  std::u16string signatureErrorText;
  std::u16string certificateErrorText;
  VerifyResult result;
  // A signature: the whole document; a countersignature: its own text as a document.
  std::u16string documentText;
  // A countersignature: the whole document it belongs to; else empty.
  std::u16string countersignedText;
  AnalizeSign analysis;
  // The certificate the CRL-address question is about (empty: the signer's).
  std::u16string crlQuestionName;
  std::vector<std::u16string> referencedNames;
  std::vector<std::u16string> localPaths;  // answer data of the referenced-files question
  // The application object whose verification settings and server lists the certificate checks
  // use (see AnalizeSign::SetApp); it outlives the run.
  CKorvandelApp* app = nullptr;
  int32_t useOcsp = 0;
  // The trusted lists of the run the job belongs to: each list is read once for all its parts.
  std::shared_ptr<kz4::core::TrustedListRun> trustedLists;
  int32_t signatureIndex = 0;
  std::u16string countersignatureId;
  std::u16string signatureFilePath;
  uint8_t criticalExtensionCount = 0;
  uint32_t criticalExtensionKinds = 0;
  // Why a certificate's status was left open, written by the worker: no revocation data valid at
  // the verification date, or another reason (a chain that does not reach a trusted root).
  bool revocationDataMissing = false;
  bool statusOpenOtherwise = false;
  // The steps the worker wrote, in order (the page's answers are not among them); read after a
  // final state.
  std::vector<int32_t> stepTrace;
  // The texts of the findings as they read in every language, written by the worker and read
  // after a final state: the page shows the findings in the window's language of the moment.
  TextsInEveryLanguage texts;

  // The worker's step: stored (release) and recorded.
  void SetStep(int32_t value) {
    step.store(value, std::memory_order_release);
    stepTrace.push_back(value);
  }

  // Stores the state and wakes whoever waits for it (release).
  void SetState(int32_t value);
  // Asks the page: writes the question's step, sets the waiting state and blocks until the page
  // has answered (state no longer 1). There is no time-out: the page always answers, and a page
  // that goes away answers as cancelled.
  void AskPage(int32_t questionStep);
  // Blocks until the state satisfies `done` or the deadline passes; the state last seen.
  template <typename Predicate>
  int32_t WaitForState(Predicate done, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_wakeLock);
    m_wake.wait_until(lock, deadline, [&] { return done(state.load(std::memory_order_acquire)); });
    return state.load(std::memory_order_acquire);
  }
  // Blocks until the state satisfies `done`.
  template <typename Predicate>
  int32_t WaitForState(Predicate done) {
    std::unique_lock<std::mutex> lock(m_wakeLock);
    m_wake.wait(lock, [&] { return done(state.load(std::memory_order_acquire)); });
    return state.load(std::memory_order_acquire);
  }
  bool StopRequested() const { return stop.load(std::memory_order_acquire) == kVerifyStopRequested; }
  void AddFlags(uint32_t bits) { flags.fetch_or(bits, std::memory_order_release); }
  bool HasFlags(uint32_t bits) const { return (flags.load(std::memory_order_acquire) & bits) != 0; }

 private:
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
};

// True for the states a run ends in.
inline bool IsFinalVerifyState(int32_t state) {
  return state == kVerifyStopped || state == kVerifyFinished || state == kVerifyNotReadable;
}
