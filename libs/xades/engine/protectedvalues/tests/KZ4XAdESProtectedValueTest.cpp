// Protected signature values: a probe program copied into a folder of its own, with no library
// there, with stub libraries that lack entries, and with a stub that answers each path; the
// library is looked up in the program's folder only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "tests/CountersignFixture.h"
#include "ScopedEnv.h"

namespace {

using countersign::Between;
using countersign::ReplaceFirst;

struct ProbeRun {
  std::vector<std::string> results;  // "result=R error=CODE" lines
  std::string document;              // the stored document afterwards
  std::string calls;                 // the stub's notes
};

class ProtectedValues : public countersign::Countersigning {
 protected:
  void SetUp() override {
    Countersigning::SetUp();
    if (IsSkipped()) {
      return;
    }
    m_genuine = SignDocument(KZ4XADES_HASH_SHA256);
    m_value = Between(m_genuine, "<ds:SignatureValue ", "</ds:SignatureValue>");
    m_value = m_value.substr(m_value.find('>') + 1);
    // The stored text writes each carriage return as a character reference.
    std::string base64 = m_value;
    for (size_t at = base64.find("&#xD;"); at != std::string::npos; at = base64.find("&#xD;")) {
      base64.erase(at, 5);
    }
    m_genuineBytes = Base64TextToBytes(base64);
    std::vector<unsigned char> masked = m_genuineBytes;
    ASSERT_EQ(masked.size(), 256u);
    for (unsigned char& b : masked) {
      b ^= 0x5A;
    }
    m_masked = ReplaceFirst(m_genuine, m_value, BytesToBase64Text(masked));
  }

  // A folder holding the probe and, when given, that stub as the outside library.
  std::filesystem::path Folder(const std::string& name, const char* stub) {
    const std::filesystem::path folder = m_dir.path() / name;
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(KZ4_PROBE, folder / "probe",
                               std::filesystem::copy_options::overwrite_existing);
    if (stub != nullptr) {
      std::filesystem::copy_file(stub, folder / "libMTVerifyLib.so",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    return folder;
  }

  ProbeRun Run(const std::filesystem::path& folder, const std::string& action, int mode,
               const std::string& document, const std::string& stubMode = "") {
    const auto source = m_dir.WriteFile("source.xml", document);
    const std::filesystem::path log = m_dir.path() / "calls.txt";
    std::filesystem::remove(log);
    kz4test::ScopedEnv modeVar("KZ4_STUB_MODE", stubMode.c_str());
    kz4test::ScopedEnv logVar("KZ4_STUB_LOG", log.c_str());
    const kz4test::ProcessResult run = kz4test::RunProcess(
        {(folder / "probe").string(), action, std::to_string(mode), source.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ProbeRun out;
    const size_t documentAt = run.out.find("document:");
    std::string lines = run.out.substr(0, documentAt);
    for (size_t at = 0; at < lines.size();) {
      const size_t end = lines.find('\n', at);
      out.results.push_back(lines.substr(at, end - at));
      at = end == std::string::npos ? lines.size() : end + 1;
    }
    if (documentAt != std::string::npos) {
      out.document = run.out.substr(documentAt + 9);
    }
    if (std::filesystem::exists(log)) {
      out.calls = kz4test::ReadFileBytes(log);
    }
    return out;
  }

  // The document as the engine stores it once loaded.
  static std::string Loaded(const std::string& text) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, text.c_str()));
    return countersign::Signed(x);
  }

  std::string m_genuine;
  std::string m_value;
  std::string m_masked;
  std::vector<unsigned char> m_genuineBytes;
};

TEST_F(ProtectedValues, WithoutTheLibrary) {
  const auto folder = Folder("none", nullptr);
  // Loaded before anything is read: -2 even for a source that cannot be read.
  EXPECT_EQ(Run(folder, "decode", 0, "").results,
            std::vector<std::string>{"result=-2 error=20000000"});
  // The check reads first: -1 for nothing readable, -2 only for a signature.
  const ProbeRun unreadable = Run(folder, "check", 1, "");
  EXPECT_EQ(unreadable.results, std::vector<std::string>{"result=-1 error=A0000002"});
  EXPECT_EQ(Run(folder, "check", 1, m_masked).results,
            std::vector<std::string>{"result=-2 error=20000000"});
  EXPECT_EQ(Run(folder, "check", 1, "<a><b/></a>").results,
            std::vector<std::string>{"result=-1 error=A0030002"});
}

TEST_F(ProtectedValues, LibraryOnTheSearchPathIsNotLoaded) {
  // A library found through the search path, not in the program's folder, is never used.
  const auto folder = Folder("elsewhere", nullptr);
  const auto other = Folder("library-only", KZ4_STUB_FULL);
  kz4test::ScopedEnv path("LD_LIBRARY_PATH", other.c_str());
  EXPECT_EQ(Run(folder, "check", 1, m_masked).results,
            std::vector<std::string>{"result=-2 error=20000000"});
}

TEST_F(ProtectedValues, MissingEntries) {
  const auto noEntries = Folder("no-entries", KZ4_STUB_NO_ENTRIES);
  EXPECT_EQ(Run(noEntries, "check", 1, m_masked).results,
            std::vector<std::string>{"result=-3 error=20000000"});
  EXPECT_EQ(Run(noEntries, "decode", 1, m_masked).results,
            std::vector<std::string>{"result=-3 error=20000000"});
  const auto checkOnly = Folder("check-only", KZ4_STUB_CHECK_ONLY);
  EXPECT_EQ(Run(checkOnly, "check", 1, m_masked).results,
            std::vector<std::string>{"result=257 error=20000000"});
  EXPECT_EQ(Run(checkOnly, "decode", 1, m_masked).results,
            std::vector<std::string>{"result=-4 error=20000000"});
}

TEST_F(ProtectedValues, ReplacementOfAnotherLengthIsAskedForAgainAndStored) {
  const auto folder = Folder("full", KZ4_STUB_FULL);
  const ProbeRun run = Run(folder, "decode-check-stored", 1, m_masked);
  ASSERT_EQ(run.results.size(), 2u);
  EXPECT_EQ(run.results[0], "result=0 error=20000000");
  // The library was asked with 512 bytes, told 256, and asked again with exactly 256.
  char genuineFirst[8];
  std::snprintf(genuineFirst, sizeof genuineFirst, "%02x", m_genuineBytes[0]);
  EXPECT_NE(run.calls.find("get 256 512\nget 256 256\n"), std::string::npos) << run.calls;
  // The stored document carries the genuine value, which the next check hands to the library.
  EXPECT_EQ(run.document, Loaded(m_genuine));
  EXPECT_NE(run.calls.rfind(std::string("is 256 ") + genuineFirst + "\n"), std::string::npos)
      << run.calls;
  EXPECT_EQ(run.results[1], "result=257 error=20000000");
  const auto check =
      Xmlsec(run.document, Between(Between(run.document, "<ds:Signature ", ">"), "Id=\"", "\""));
  EXPECT_EQ(check.exitCode, 0) << check.err;
  // The long form from a file address does the same.
  const ProbeRun fromFile = Run(folder, "decode", 0, m_masked);
  EXPECT_EQ(fromFile.results, std::vector<std::string>{"result=0 error=20000000"});
  EXPECT_EQ(fromFile.document, Loaded(m_genuine));
}

TEST_F(ProtectedValues, ReplacementsThatChangeNothingOrDoNotVerify) {
  const auto folder = Folder("paths", KZ4_STUB_FULL);
  const std::string before = Loaded(m_masked);
  struct Case {
    const char* stubMode;
    const char* result;
    const char* calls;  // the library calls made, in order
  };
  const Case cases[] = {
      // 512 bytes reported: no second call; the value does not verify, nothing is stored.
      {"512", "result=-1 error=A0000006", "get 256 512\n"},
      // Nothing returned: no second call, nothing changes, result 0.
      {"empty", "result=0 error=20000000", "get 256 512\n"},
      // Only zero bytes: counts as nothing.
      {"zeros", "result=0 error=20000000", "get 256 512\n"},
      // The library's failure comes back unchanged.
      {"fail", "result=5 error=20000000", "get 256 512\n"},
      // Not protected: refused before the replacement is asked for.
      {"unprotected", "result=-1 error=A0000006", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stubMode);
    const ProbeRun run = Run(folder, "decode-stored", 1, m_masked, c.stubMode);
    EXPECT_EQ(run.results, std::vector<std::string>{c.result});
    EXPECT_EQ(run.document, before);
    const size_t get = run.calls.find("get ");
    EXPECT_EQ(get == std::string::npos ? std::string() : run.calls.substr(get), c.calls)
        << run.calls;
  }
}

TEST_F(ProtectedValues, ValueWithoutElementOrText) {
  const auto folder = Folder("no-value", KZ4_STUB_FULL);
  const std::string valueElement =
      "<ds:SignatureValue " + Between(m_masked, "<ds:SignatureValue ", "</ds:SignatureValue>") +
      "</ds:SignatureValue>";
  const std::string withoutValue = ReplaceFirst(m_masked, valueElement, "");
  // The check asks the library with a count of 0; the replacement is not asked for.
  const ProbeRun check = Run(folder, "check", 1, withoutValue);
  EXPECT_EQ(check.results, std::vector<std::string>{"result=1 error=20000000"});
  EXPECT_EQ(check.calls, "is 0 00\n");
  const ProbeRun decode = Run(folder, "decode", 1, withoutValue);
  EXPECT_EQ(decode.results, std::vector<std::string>{"result=-1 error=A0000006"});
  EXPECT_EQ(decode.calls, "");
  // A source mode that reads nothing.
  EXPECT_EQ(Run(folder, "check", 7, m_masked).results,
            std::vector<std::string>{"result=-1 error=A0000002"});
}

}  // namespace
