// Helpers of the tests that change files behind a cache.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace settingstest {

// Waits until a change made now gets a later change stamp than the file's: the kernel stamps
// with a coarse clock, and a rewrite within the same stamp is what settling guards against.
inline void WaitForALaterChangeStamp(const std::filesystem::path& file) {
  struct stat target {};
  ASSERT_EQ(::stat(file.c_str(), &target), 0);
  const std::filesystem::path probe = file.string() + ".probe";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    std::ofstream(probe, std::ios::trunc) << "x";
    struct stat now {};
    ASSERT_EQ(::stat(probe.c_str(), &now), 0);
    if (now.st_ctim.tv_sec != target.st_ctim.tv_sec ||
        now.st_ctim.tv_nsec != target.st_ctim.tv_nsec) {
      break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::yield();
  }
  std::filesystem::remove(probe);
}

// Puts the file's access and modification times back to those of `before`.
inline void PutTimesBack(const std::filesystem::path& file, const struct stat& before) {
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

}  // namespace settingstest
