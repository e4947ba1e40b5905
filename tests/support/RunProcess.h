// Runs an outside program (openssl, xmllint, xmlsec1) with an argument vector, no shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kz4test {

struct ProcessResult {
  int exitCode = -1;  // -1 when the program could not be started or did not exit normally
  std::string out;    // standard output, bytes as written
  std::string err;    // standard error
};

// argv[0] is looked up on PATH. The input is written to the program's standard input.
ProcessResult RunProcess(const std::vector<std::string>& argv, std::string_view input = {});

}  // namespace kz4test
