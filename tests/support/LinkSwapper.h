// A hostile user's swap loop: a thread that, while the object lives, moves the entry at a name
// aside, puts a link to another entry in its place, takes the link away and moves the entry
// back, as fast as rename can, giving up the processor once the entry is back so that the genuine
// entry also stands now and then on a machine too busy to run both threads at once. A test checks
// what a program reads or writes meanwhile.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "WaitDeadline.h"

namespace kz4test {

class LinkSwapper {
 public:
  LinkSwapper(std::filesystem::path swapped, std::filesystem::path target)
      : m_swapped(std::move(swapped)), m_target(std::move(target)), m_thread([this] { Run(); }) {}
  ~LinkSwapper() {
    m_stop = true;
    m_thread.join();
  }
  LinkSwapper(const LinkSwapper&) = delete;
  LinkSwapper& operator=(const LinkSwapper&) = delete;

  // True once a link has stood at the name (waited for up to kWaitDeadline).
  bool Started() const {
    return PollUntil([this] { return m_swaps > 0; });
  }

 private:
  void Run() {
    const std::filesystem::path aside = m_swapped.string() + ".aside";
    while (!m_stop) {
      if (std::rename(m_swapped.c_str(), aside.c_str()) != 0) {
        continue;
      }
      if (::symlink(m_target.c_str(), m_swapped.c_str()) == 0) {
        ++m_swaps;
        ::unlink(m_swapped.c_str());
      }
      // A program that made a folder of its own at the empty name meanwhile loses it: the entry
      // the test set up goes back.
      while (std::rename(aside.c_str(), m_swapped.c_str()) != 0) {
        std::error_code error;
        std::filesystem::remove_all(m_swapped, error);
      }
      std::this_thread::yield();
    }
  }

  const std::filesystem::path m_swapped;
  const std::filesystem::path m_target;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_swaps{0};
  std::thread m_thread;
};

}  // namespace kz4test
