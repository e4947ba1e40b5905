// The in-process benchmarks of one small document: sign and verify per second by the engine and
// by xml-security-c, and the RSA-2048 signing limit they both stand on.
#pragma once

#include <string>

#include "SignerFiles.h"

namespace kz4bench {

// Registers the benchmarks and runs them with Google Benchmark's own flags (left in argv).
// Answers the process's exit status.
int RunMicroBenchmarks(int argc, char** argv, const SignerFiles& signer,
                       const std::string& document);

}  // namespace kz4bench
