// A file under the base folder is opened once beneath the folder, with no link followed, and
// those bytes are digested: while another thread swaps a link to a file outside the folder in for
// the referenced file, a signature over the outside file is never valid. Every verification is
// judged; the race goes on until one has met the genuine file, within the tests' deadline.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "SignatureCheckers.h"
#include "SignerStore.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "VerificationFixtures.h"
#include "WaitDeadline.h"

namespace {

namespace fs = std::filesystem;

constexpr char kOutside[] = "<o>900 PLN</o>";
constexpr char kInside[] = "<i>100 PLN</i>";
// How much racing is done at least; never a count of what must be seen.
constexpr int kTries = 20;

// While it lives, a thread puts a fresh regular file and a fresh link by turns over one name, each
// by one rename, so that the name always stands for one of the two and for each about half the
// time.
class NameSwapper {
 public:
  NameSwapper(fs::path folder, std::string name, std::string bytes, fs::path linkTarget)
      : m_folder(std::move(folder)),
        m_name(std::move(name)),
        m_bytes(std::move(bytes)),
        m_target(std::move(linkTarget)),
        m_thread([this] { Run(); }) {}
  ~NameSwapper() {
    m_stop = true;
    m_thread.join();
  }
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;

  // True once a link has stood at the name (waited for up to the tests' deadline).
  bool Started() const {
    return kz4test::PollUntil([this] { return m_links > 0; });
  }

 private:
  void Run() {
    const fs::path made = m_folder / (m_name + ".made");
    for (bool link = true; !m_stop; link = !link) {
      std::error_code ignored;
      fs::remove(made, ignored);
      if (link) {
        fs::create_symlink(m_target, made, ignored);
      } else {
        std::ofstream(made, std::ios::binary) << m_bytes;
      }
      fs::rename(made, m_folder / m_name, ignored);
      m_links += link ? 1 : 0;
      std::this_thread::yield();
    }
  }

  const fs::path m_folder;
  const std::string m_name;
  const std::string m_bytes;
  const fs::path m_target;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_links{0};
  std::thread m_thread;
};

TEST(XMLDSigBaseFolderRace, ALinkSwappedInIsNeverFollowed) {
  KZ4_REQUIRE_PKI(pki);
  const kz4test::SignerStore store(pki);
  kz4test::TempDir dir;
  const fs::path base = dir.path() / "base";
  fs::create_directories(base);
  dir.WriteFile("outside.txt", kOutside);
  dir.WriteFile("base/in.txt", kInside);

  // A signature whose reference "in.txt" holds the outside file's bytes.
  KZ4XMLDSig signer;
  kz4test::SetSignerThumbprint(signer, store);
  ASSERT_TRUE(signer.SetFileContent(1, "in.txt", kOutside, std::strlen(kOutside)));
  ASSERT_TRUE(signer.SetSignatureFile(1, kz4test::kVerifiedDocument));
  ASSERT_TRUE(signer.Sign(KZ4XMLDSIG_ENVELOPED, KZ4XMLDSIG_KEYINFO_X509))
      << std::hex << signer.GetLastError();
  const std::string text = kz4test::SignedText(signer);
  {
    // xmlsec1 takes it for a signature over the outside file's bytes.
    kz4test::TempDir beside;
    beside.WriteFile("in.txt", kOutside);
    EXPECT_EQ(kz4test::XmlsecVerify(beside.WriteFile("signed.xml", text), pki,
                                    KZ4XMLDSIG_KEYINFO_X509),
              "");
  }

  // The name stands for the genuine file and for a link to the outside file by turns.
  const NameSwapper swapper(base, "in.txt", kInside, dir.path() / "outside.txt");
  ASSERT_TRUE(swapper.Started());
  bool sawFile = false;  // the genuine file digested: not what was signed
  bool sawLink = false;  // the link refused: the reference not read
  int attempt = 0;
  const bool sawBoth = kz4test::RaceUntilSeen(kTries, [&] {
    SCOPED_TRACE("attempt " + std::to_string(attempt++));
    KZ4XMLDSig verifier;
    EXPECT_TRUE(verifier.SetBaseURI((base.string() + "/").c_str()));
    const kz4test::Verdict verdict = kz4test::VerifyText(verifier, text);
    EXPECT_FALSE(verdict.valid) << "the outside file was digested through the link";
    if (verdict.ran) {
      EXPECT_EQ(verdict.code, KZ4ER_DSIG_SIGNATURE_NOT_VALID) << verdict.description;
      sawFile = true;
    } else {
      EXPECT_EQ(verdict.code, KZ4ER_DSIG_SIGNATURE_NOT_FOUND) << verdict.description;
      sawLink = true;
    }
    return sawFile && sawLink;
  });
  EXPECT_TRUE(sawBoth) << "genuine file met " << sawFile << ", link met " << sawLink;
}

}  // namespace
