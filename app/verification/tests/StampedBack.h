// Signatures stamped at a past moment, as a signature stamped then is: the engine's stamping
// member runs in a process of its own (KZ4StampingProbe) whose clock faketime sets back to that
// moment, and asks the loopback authority's route that dates its token then
// (/tsa/at/<seconds>/<tag>). The member judges the token by the clock it runs under, as it judges
// every token it receives: dated when it was asked for, its authority valid then.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "RunProcess.h"
#include "StoreLocations.h"
#include "TestEnv.h"

namespace stampedback {

// The loopback authority's address for a token dated at `at`, under the tag.
inline std::optional<std::string> AuthorityAt(std::time_t at, const std::string& tag) {
  const std::optional<int> port = kz4test::ResponderPort("tsa");
  if (!port) {
    return std::nullopt;
  }
  return "http://127.0.0.1:" + std::to_string(*port) + "/tsa/at/" + std::to_string(at) + "/" + tag;
}

// The signature with a stamp the member added at `at` ('t' a signature time stamp; 'a' an
// archive time stamp over the signed file `name` at `fileAddress`), its files in folder under the
// tag's name; nothing when the member failed (its record printed).
inline std::optional<std::string> StampedAt(char kind, const std::string& signature, std::time_t at,
                                            const std::string& tag,
                                            const std::filesystem::path& folder,
                                            const std::string& name = {},
                                            const std::string& fileAddress = {}) {
  const std::optional<std::string> authority = AuthorityAt(at, tag);
  if (!authority) {
    return std::nullopt;
  }
  const std::filesystem::path in = folder / ("stamping-" + tag + ".xml");
  const std::filesystem::path out = folder / ("stamped-" + tag + ".xml");
  std::ofstream(in, std::ios::binary) << signature;
  // The probe judges with the test's stores, and its clock runs from `at` on: faketime's offset
  // from now, in seconds.
  std::vector<std::string> argv = {"env",
                                   "KZ4_STORE_DIR=" + kz4::certstore::StoreRoot().string(),
                                   "faketime",
                                   "-f",
                                   std::to_string(at - std::time(nullptr)),
                                   KZ4_STAMPING_PROBE,
                                   std::string(1, kind),
                                   in.string(),
                                   out.string(),
                                   *authority};
  if (kind == 'a') {
    argv.push_back(name);
    argv.push_back(fileAddress);
  }
  const kz4test::ProcessResult run = kz4test::RunProcess(argv);
  if (run.exitCode != 0) {
    std::fprintf(stderr, "stamping at %lld failed (%d): %s%s\n", static_cast<long long>(at),
                 run.exitCode, run.out.c_str(), run.err.c_str());
    return std::nullopt;
  }
  std::ifstream stamped(out, std::ios::binary);
  std::stringstream text;
  text << stamped.rdbuf();
  return text.str();
}

}  // namespace stampedback
