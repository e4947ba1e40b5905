// Runs an outside tool of the print library (the document converter, the rasteriser): argument
// vector, no shell, in a folder of its own, its own process group, standard input from /dev/null
// and its output into a log file, with a deadline. A cancel request of the print layer ends it.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

enum class ToolOutcome { Finished, Failed, NotStarted, TimedOut, Cancelled };

// Finished: the tool exited with 0. The whole process group is killed on time-out or cancel.
// `home` becomes the tool's HOME, so nothing of the user's own profile is touched.
ToolOutcome RunTool(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                    const std::filesystem::path& home, const std::filesystem::path& log,
                    std::chrono::steady_clock::duration timeLimit);
