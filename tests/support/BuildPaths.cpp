#include "BuildPaths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace kz4test {
namespace {

// "NAME=value" lines, one a path.
std::map<std::string, std::string> ReadBuildPaths() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path file = program.parent_path() / "kz4-test-paths.txt";
  std::ifstream in(file);
  if (error || !in) {
    std::fprintf(stderr, "the build's paths cannot be read from %s\n", file.c_str());
    std::abort();
  }
  std::map<std::string, std::string> paths;
  for (std::string line; std::getline(in, line);) {
    const std::string::size_type equals = line.find('=');
    if (equals != std::string::npos) {
      paths.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  return paths;
}

}  // namespace

const char* BuildPath(const char* name) {
  // Read once, on first use (static initialisers of the tests may be the first), and kept for
  // the program's life: the answers point into it.
  static const std::map<std::string, std::string> paths = ReadBuildPaths();
  const auto found = paths.find(name);
  if (found == paths.end()) {
    std::fprintf(stderr, "the build gave no path named %s\n", name);
    std::abort();
  }
  return found->second.c_str();
}

}  // namespace kz4test
