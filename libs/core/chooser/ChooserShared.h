// The record the chooser window and its detail worker share. The words the two threads both
// touch are atomics; the certificate entries are written before the worker starts and only read
// while it runs; the PFX outcome is written and read on the window's thread alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "CertContext.h"
#include "KeyHandle.h"

namespace kz4::core {

// Values of the command word.
inline constexpr int32_t kChooserIdle = 0;
inline constexpr int32_t kChooserCertificateSelection = 1;  // the certificate list's row changed
inline constexpr int32_t kChooserDetailSelection = 2;       // the detail list's row changed
inline constexpr int32_t kChooserStop = -1;                 // the window is closing; final

// Values of the worker state besides the command it handles (0 idle, 1, 2): read for diagnosis
// and by ChooserWindow::WorkerIdle.
inline constexpr int32_t kWorkerNotStarted = -1;
inline constexpr int32_t kWorkerEnded = -2;

struct ChooserShared {
  // Written by the window (1, 2, -1) and by the worker (0, when it takes a command, by
  // compare-and-exchange so that a -1 written meanwhile is never lost).
  std::atomic<int32_t> command{kChooserIdle};
  std::atomic<int32_t> workerState{kWorkerNotStarted};
  // The row whose details are shown, -1 for none; written by the worker. After the worker has
  // ended the window's outcome (the row chosen with "OK", or -1) is stored here.
  std::atomic<int32_t> chosenIndex{-1};
  // The rows the user selected in the two lists, -1 for none; written by the window before it
  // posts a command, read by the worker when it takes the command.
  std::atomic<int32_t> selectedRow{-1};
  std::atomic<int32_t> selectedDetailRow{-1};

  // Four parallel lists, one element per listed certificate, in store order. Names are UTF-8.
  std::vector<std::vector<uint8_t>> encoded;
  std::vector<std::string> subjectNames;
  std::vector<std::string> issuerNames;
  std::vector<std::string> expiryTexts;

  // The outcome of a PFX import the user completed: the certificate that belongs to the file's
  // private key, and the key (both empty when the file held no such pair).
  bool pfxAccepted = false;
  kz4::certstore::CertContextPtr pfxCertificate;
  kz4::certstore::KeyHandle pfxKey;
};

}  // namespace kz4::core
