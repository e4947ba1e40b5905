// What the stage tests share: one Qt core application for the page's timer and the boxes a
// worker hands to this thread, and waits for the job's words with a deadline.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <thread>

#include "SignJob.h"
#include "WaitDeadline.h"

namespace signingtest {

inline constexpr int kStageDeadlineMs = kz4test::kRunDeadlineMs;

inline QCoreApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "KorvandelSigningTests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  return application;
}

// Waits, without running the event loop, until the word holds the value; false at the deadline.
inline bool WaitForWord(const std::atomic<int32_t>& word, int32_t value) {
  const QDeadlineTimer deadline(kStageDeadlineMs);
  while (word.load(std::memory_order_acquire) != value) {
    if (deadline.hasExpired()) {
      return false;
    }
    std::this_thread::yield();
  }
  return true;
}

}  // namespace signingtest
