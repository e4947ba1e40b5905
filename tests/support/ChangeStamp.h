// Helpers of the tests that change files behind a cache (ChangedFileCache) and see that the change
// is noticed.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FileIdentity.h"
#include "WaitDeadline.h"

namespace settingstest {

// Waits until a change made now gets a later change stamp than the file's: the kernel stamps
// with a coarse clock, and a rewrite within the same stamp is what settling guards against.
inline void WaitForALaterChangeStamp(const std::filesystem::path& file) {
  struct stat target {};
  ASSERT_EQ(::stat(file.c_str(), &target), 0);
  const std::filesystem::path probe = file.string() + ".probe";
  EXPECT_TRUE(kz4test::PollUntil([&] {
    std::ofstream(probe, std::ios::trunc) << "x";
    struct stat now {};
    return ::stat(probe.c_str(), &now) == 0 && (now.st_ctim.tv_sec != target.st_ctim.tv_sec ||
                                                now.st_ctim.tv_nsec != target.st_ctim.tv_nsec);
  }));
  std::filesystem::remove(probe);
}

// Puts the file's access and modification times back to those of `before`.
inline void PutTimesBack(const std::filesystem::path& file, const struct stat& before) {
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// While one lives, files just written count as settled, so that only their identity tells a
// change.
class SettledClock {
 public:
  SettledClock() { kz4::settings::FileIdentity::SetClockAheadForTests(3600); }
  ~SettledClock() { kz4::settings::FileIdentity::SetClockAheadForTests(0); }
  SettledClock(const SettledClock&) = delete;
  SettledClock& operator=(const SettledClock&) = delete;
};

}  // namespace settingstest
