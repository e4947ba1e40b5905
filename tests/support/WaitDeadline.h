// How long a test waits for a worker, a window, a server or a process to reach the state it then
// checks. A minute: long enough for a sanitizer build on a loaded machine, so that the deadline is
// only ever reached on a real fault. Every wait in the tests takes it from here.
#pragma once

#include <chrono>
#include <thread>

namespace kz4test {

inline constexpr std::chrono::milliseconds kWaitDeadline{60000};
inline constexpr int kWaitDeadlineMs = static_cast<int>(kWaitDeadline.count());

// For a wait on a whole run made of many such steps (a signing or a verification that asks its
// loopback peers, a browser that loads a page and signs through the host).
inline constexpr std::chrono::milliseconds kRunDeadline = 2 * kWaitDeadline;
inline constexpr int kRunDeadlineMs = static_cast<int>(kRunDeadline.count());

// Checks the condition every 10 ms, without running an event loop, until it holds or the
// deadline passes; answers whether it held.
template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds deadline = kWaitDeadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) {
      return condition();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Calls run(deadline) with a deadline that starts at `first` and doubles while it stays within
// the wait deadline, until started() holds after a run, and answers the last run's result (the
// runs together may take longer than the wait deadline; each is bounded by its own). For a test of a
// short deadline that must pass only after a helper has started: how soon a helper starts on a
// busy machine is not known, so a run whose deadline came first is tried again.
template <typename Run, typename Started>
auto RunUntilStartedInTime(std::chrono::milliseconds first, Run run, Started started) {
  decltype(run(first)) result{};
  for (auto deadline = first; !started() && deadline <= kWaitDeadline; deadline *= 2) {
    result = run(deadline);
  }
  return result;
}

// For a test that races a thread swapping or planting names: runs attempt() `tries` times, and
// then on, for at most the wait deadline, until one attempt has seen the state the test needs
// (attempt answers true); answers whether one did. Each attempt checks its own safety. How often a
// busy machine lets the genuine name stand while an attempt looks is not known, so the count of
// tries bounds only how much racing is done, never what must have been seen.
template <typename Attempt>
bool RaceUntilSeen(int tries, Attempt attempt, std::chrono::milliseconds deadline = kWaitDeadline) {
  bool seen = false;
  for (int done = 0; done < tries; ++done) {
    seen = attempt() || seen;
  }
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!seen && std::chrono::steady_clock::now() < end) {
    seen = attempt();
  }
  return seen;
}

}  // namespace kz4test
