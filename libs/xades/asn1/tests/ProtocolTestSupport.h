// Helpers of the protocol-client tests: certificates made with the openssl command, files as
// bytes, and the ports of the loopback OCSP and time-stamp responders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace prototest {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

inline Bytes ReadBytes(const fs::path& path) {
  const std::string text = kz4test::ReadFileBytes(path);
  return Bytes(text.begin(), text.end());
}

// Standard output of the tool; fails the test when it does not exit with 0.
inline std::string Tool(const std::vector<std::string>& argv, std::string_view input = {}) {
  const kz4test::ProcessResult result = kz4test::RunProcess(argv, input);
  EXPECT_EQ(result.exitCode, 0) << argv[0] << " " << argv[1] << ": " << result.err;
  return result.out;
}

struct MadeCertificate {
  fs::path pem;
  fs::path der;
  Bytes bytes;
};

// A self-signed EC certificate with the given -addext extensions; v1 makes one without any
// extension and without the version field.
inline MadeCertificate MakeCertificate(const kz4test::TempDir& dir, const std::string& name,
                                       const std::string& subject,
                                       const std::vector<std::string>& extensions,
                                       bool v1 = false) {
  const fs::path key = dir.path() / (name + ".key");
  MadeCertificate made{dir.path() / (name + ".pem"), dir.path() / (name + ".der"), {}};
  Tool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
        key.string()});
  if (v1) {
    const fs::path csr = dir.path() / (name + ".csr");
    Tool({"openssl", "req", "-new", "-key", key.string(), "-subj", subject, "-out", csr.string()});
    Tool({"openssl", "x509", "-req", "-in", csr.string(), "-signkey", key.string(), "-days", "1",
          "-out", made.pem.string()});
  } else {
    std::vector<std::string> argv = {"openssl",
                                     "req",
                                     "-x509",
                                     "-new",
                                     "-key",
                                     key.string(),
                                     "-subj",
                                     subject,
                                     "-multivalue-rdn",
                                     "-days",
                                     "1",
                                     "-noenc",
                                     "-out",
                                     made.pem.string(),
                                     "-config",
                                     "/dev/null"};
    for (const std::string& extension : extensions) {
      argv.push_back("-addext");
      argv.push_back(extension);
    }
    Tool(argv);
  }
  Tool({"openssl", "x509", "-in", made.pem.string(), "-outform", "DER", "-out", made.der.string()});
  made.bytes = ReadBytes(made.der);
  return made;
}

// The port of a loopback responder fixture ("ocsp", "tsa"), or nothing when it does not run.
inline std::optional<int> ResponderPort(const std::string& name) {
  return kz4test::ResponderPort(name);
}

}  // namespace prototest

#define KZ4_REQUIRE_RESPONDER(portVar, name)                                                   \
  const auto portVar##Opt = ::prototest::ResponderPort(name);                                  \
  if (!portVar##Opt) GTEST_SKIP() << "loopback " name " responder not running (KZ4_TEST_ENV)"; \
  const int portVar = *portVar##Opt
