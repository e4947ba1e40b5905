// A file under the base folder is opened once beneath the folder, with no link followed, and
// those bytes are digested: while another thread swaps the referenced name between a regular
// file and a link to a file outside the folder, a signature over the outside file is never
// valid. Each verification is judged; the test goes on until both states were met (or the
// deadline passes), never for a set number of tries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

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

  // The name swapped by renames, so that it always stands for one of the two.
  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    for (bool link = true; !stop; link = !link) {
      const fs::path made = base / (link ? "made-link" : "made-file");
      std::error_code ignored;
      fs::remove(made, ignored);
      if (link) {
        fs::create_symlink("../outside.txt", made, ignored);
      } else {
        dir.WriteFile("base/made-file", kInside);
      }
      fs::rename(made, base / "in.txt", ignored);
    }
  });

  bool sawFile = false;  // the regular file digested: not valid
  bool sawLink = false;  // the link refused: the reference cannot be read
  bool faulted = false;  // a verdict of another kind: reported once, and the test stops
  const bool bothSeen = kz4test::PollUntil([&] {
    KZ4XMLDSig verifier;
    EXPECT_TRUE(verifier.SetBaseURI((base.string() + "/").c_str()));
    const kz4test::Verdict verdict = kz4test::VerifyText(verifier, text);
    if (verdict.ran && !verdict.valid && verdict.code == KZ4ER_DSIG_SIGNATURE_NOT_VALID) {
      sawFile = true;
    } else if (!verdict.ran && verdict.code == KZ4ER_DSIG_SIGNATURE_NOT_FOUND) {
      sawLink = true;
    } else {
      ADD_FAILURE() << "valid " << verdict.valid << ", code " << std::hex << verdict.code << " "
                    << verdict.description;
      faulted = true;
    }
    return faulted || (sawFile && sawLink);
  });
  stop = true;
  swapper.join();
  EXPECT_TRUE(bothSeen && !faulted) << "file seen " << sawFile << ", link seen " << sawLink;
}

}  // namespace
