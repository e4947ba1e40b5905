// Helpers shared by the tests of the objects to sign and of the document readers: outside
// programs that compute the expected values, and the loopback HTTP server's addresses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "KZ4XAdES.h"
#include "RunProcess.h"
#include "TestEnv.h"

namespace objects_test {

using Bytes = std::vector<unsigned char>;

inline constexpr uint32_t kOk = KZ4ER_OK;
inline constexpr uint32_t kNotFound = KZ4ER_XADES_NOT_FOUND;
inline constexpr uint32_t kNoDigest = KZ4ER_XADES_INCORRECT;
inline constexpr uint32_t kInvalid = KZ4ER_INVALID_ARGUMENT;

// Binary content with bytes that text handling would change: NUL, CR LF, high bytes.
inline const std::string kBinaryContent("PK\x03\x04\x00\x01\r\n\xff\xfe zażółć\n", 23);

inline std::string Description(KZ4XAdES& x) {
  uint32_t size = 0;
  if (x.GetLastErrorDescription(&size, nullptr) != 1) {
    return "<none>";
  }
  std::string text(size, '\0');
  x.GetLastErrorDescription(&size, text.data());
  text.resize(size - 1);
  return text;
}

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline std::string FileUrl(const std::filesystem::path& path) { return "file://" + path.string(); }

inline const char* DigestOption(uint32_t type) {
  switch (type) {
    case KZ4XADES_HASH_SHA256:
      return "-sha256";
    case KZ4XADES_HASH_SHA512:
      return "-sha512";
    default:
      return "-sha1";
  }
}

// The digest openssl computes over the file.
inline Bytes OpensslDigest(const std::filesystem::path& file, uint32_t type) {
  const kz4test::ProcessResult r =
      kz4test::RunProcess({"openssl", "dgst", DigestOption(type), "-binary", file.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return ToBytes(r.out);
}

// Base64 on one line, as openssl writes it.
inline std::string OpensslBase64(const std::string& bytes) {
  const kz4test::ProcessResult r = kz4test::RunProcess({"openssl", "base64", "-A"}, bytes);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

// The one-line text in lines of 76 characters joined by CR LF.
inline std::string InLines(const std::string& oneLine) {
  std::string text;
  for (size_t at = 0; at < oneLine.size(); at += 76) {
    if (at > 0) {
      text += "\r\n";
    }
    text += oneLine.substr(at, 76);
  }
  return text;
}

inline std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += '\r';
    }
    out += c;
  }
  return out;
}

// Skips when the loopback server is not running.
class LoopbackHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto ports = kz4test::HttpPorts();
    if (!ports) {
      GTEST_SKIP() << "loopback HTTP server not running (KZ4_TEST_ENV)";
    }
    m_ports = *ports;
  }
  std::string Http(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_ports.http) + path;
  }
  std::string Https(const std::string& path) const {
    return "https://localhost:" + std::to_string(m_ports.https) + path;
  }
  std::string Untrusted(const std::string& path) const {
    return "https://localhost:" + std::to_string(m_ports.httpsUntrusted) + path;
  }

  kz4test::HttpServerPorts m_ports;
};

}  // namespace objects_test
