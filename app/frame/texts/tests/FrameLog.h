// The program log of a test whose folders FrameFolders made, switched on and read back.
#pragma once

#include <string>

#include "FrameFolders.h"

namespace kz4test {

// Switches the program log on for the rest of the test (FrameFolders switches it off again).
void SwitchFrameLogOn();

// Everything the log files in the test's documents folder hold so far.
std::string FrameLogText(const frametest::FrameFolders& folders);

}  // namespace kz4test
