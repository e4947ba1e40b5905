// A page's file, named by a file address, read by a host that runs as root: the file is opened
// once beneath the page's folder, which must be root's own and writable by nobody else, with no
// link followed, and the engine reads that very file. A link planted in the file's place, swapped
// in and out beside the calls, never lets the question show, the signature cover or GetSigned
// hand back a third user's private file. The other users are owners by number, which need no
// account.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "OtherUsers.h"
#include "WaitDeadline.h"
#include "WebHostPagePolicyFixture.h"

namespace {

using namespace activextest;

constexpr char kXades[] = "KZ4ActiveX.KZ4XADES";
constexpr char kXmlDsig[] = "KZ4ActiveX.KZ4XMLDSIG";
constexpr char kOwnDocument[] = "<umowa nr=\"7\">strony strony</umowa>";
constexpr char kSecret[] = "<sekret>tylko dla 4343</sekret>";

class WebHostPageFiles : public WebHostPagePolicy {
 protected:
  void SetUp() override {
    WebHostPagePolicy::SetUp();
    if (IsSkipped()) {
      return;
    }
    if (::geteuid() != 0) {
      GTEST_SKIP() << "the host runs as root here, beside files of other users only root can make";
    }
    // The third user's private file, which no planted name may let root read for a page.
    MakeFolder(ThirdFolder(), 0700, kThirdUser);
    const fs::path file = m_dir.WriteFile("third/folder/private.xml", kSecret);
    ASSERT_EQ(::chown(file.c_str(), kThirdUser, kThirdUser), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  }

  fs::path ThirdFolder() const { return m_dir.path() / "third" / "folder"; }
  fs::path ThirdFile() const { return ThirdFolder() / "private.xml"; }
  fs::path PageFolder() const { return FilesRoot() / "http___127.0.0.1_8000"; }
  QString PageFileAddress() const { return QString::fromStdString("file://" + (PageFolder() / "umowa.xml").string()); }

  // The page's file given to the control by address: the setter's result.
  int SetPageFile(HostClient& host, qint64 handle, bool xmlDsig) {
    if (xmlDsig) {
      EXPECT_EQ(CallMember(host, handle, "SetSignatureFile", {1, QString::fromStdString(kDocument)})["result"], 0);
    }
    return CallMember(host, handle, "SetXMLToSign", {0, "umowa.xml", PageFileAddress()})["result"].toInt();
  }
};

// Another user's page folder or files root, one others may write, or a link in the folder's
// place: root reads no file of it for a page, asks nothing, and changes no folder's mode.
TEST_F(WebHostPageFiles, RootReadsAPagesFileOnlyInAFolderOfItsOwn) {
  struct Row {
    const char* how;
    std::function<void()> plant;
    const char* refusal;  // nullptr: the file is read and signed
  };
  const std::string prefix = "the page's folder or the folder of web files it lies in ";
  const Row rows[] = {
      {"the page's folder the second user's", [&] { MakeFolder(PageFolder(), 0755, kSecondUser); },
       "belongs to another user"},
      {"the files root the second user's", [&] { MakeFolder(FilesRoot(), 0755, kSecondUser); },
       "belongs to another user"},
      {"the page's folder root's, open to others", [&] { MakeFolder(PageFolder(), 0777, 0); },
       "may be written by its group or by others"},
      {"the page's folder a link to the third user's folder",
       [&] {
         MakeFolder(FilesRoot(), 0700, 0);
         fs::create_directory_symlink(ThirdFolder(), PageFolder());
       },
       "is a symbolic link"},
      {"the page's folder root's own, left readable by an earlier version",
       [&] { MakeFolder(PageFolder(), 0755, 0); }, nullptr},
  };
  AllowEach(std::size(rows));
  const auto host = StartHost();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    fs::remove_all(FilesRoot());
    row.plant();
    if (!fs::is_symlink(PageFolder())) {
      fs::create_directories(PageFolder());
      std::ofstream(PageFolder() / "umowa.xml") << kOwnDocument;
    }
    const mode_t folderMode = ModeOf(PageFolder());
    const qint64 handle = SigningControl(*host, kXades, kOrigin);
    const size_t askedBefore = Asked().size();
    const QJsonObject reply =
        CallMember(*host, handle, "SetXMLToSign", {0, "umowa.xml", PageFileAddress()});
    EXPECT_EQ(ModeOf(ThirdFolder()), 0700u);
    if (row.refusal != nullptr) {
      EXPECT_EQ(reply["result"].toInt(), 1);
      EXPECT_EQ(Refusal(reply), prefix + row.refusal);
      EXPECT_EQ(ErrorCode(*host, handle), kInvalidArgument);
      EXPECT_EQ(ModeOf(PageFolder()), folderMode);
      EXPECT_EQ(Asked().size(), askedBefore);
      continue;
    }
    ASSERT_EQ(reply["result"].toInt(), 0) << Refusal(reply);
    EXPECT_EQ(ModeOf(PageFolder()), 0700u);
    ExpectSignedAsShown(*host, handle, kOrigin, 0, Sha256Hex(kOwnDocument), {Sha1Base64(kOwnDocument)}, {});
  }
  EXPECT_EQ(host->Finish(), 0);
}

// The page's file is exchanged, as fast as rename can, with a link to the third user's private
// file while a page signs it again and again on both controls: each signing shows and signs the
// page's own file, or the setter fails; the third user's text is never shown, signed or handed
// back; and each control signs the page's file at some moment when it stands in its place.
TEST_F(WebHostPageFiles, AFileSwappedWithALinkIsNeverReadThroughIt) {
  constexpr int kTries = 40;
  MakeFolder(PageFolder(), 0700, 0);
  std::ofstream(PageFolder() / "umowa.xml") << kOwnDocument;
  const fs::path alt = PageFolder() / "alt";
  fs::create_symlink(ThirdFile(), alt);
  const auto host = StartHost();
  std::atomic<bool> stop{false};
  std::atomic<size_t> swaps{0};
  std::thread swapper([&] {
    const fs::path file = PageFolder() / "umowa.xml";
    while (!stop) {
      if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, alt.c_str(), RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
    }
  });
  ASSERT_TRUE(kz4test::PollUntil([&] { return swaps > 0; }));
  for (const char* control : {kXades, kXmlDsig}) {
    SCOPED_TRACE(control);
    const bool xmlDsig = std::string(control) == kXmlDsig;
    int attempt = 0;
    const bool signedOwn = kz4test::RaceUntilSeen(kTries, [&] {
      SCOPED_TRACE("attempt " + std::to_string(attempt++));
      const qint64 handle = SigningControl(*host, control, kOrigin);
      if (SetPageFile(*host, handle, xmlDsig) != 0) {
        return false;  // the link stood at the file's name when it was opened
      }
      const std::string askedBefore = Asked();
      // The user allows the question this signing asks (one answer a question, in order).
      AllowEach(static_cast<size_t>(std::count(askedBefore.begin(), askedBefore.end(), '\n')) + 1);
      if (CallMember(*host, handle, "Sign", {xmlDsig ? 1 : 0})["result"].toInt() != 0) {
        return false;
      }
      const std::string asked = Asked().substr(askedBefore.size());
      EXPECT_EQ(asked.find(Sha256Hex(kSecret)), std::string::npos) << asked;
      const std::string signedText = CallMember(*host, handle, "GetSigned")["value"].toString().toStdString();
      EXPECT_EQ(signedText.find(Sha1Base64(kSecret)), std::string::npos) << signedText;
      EXPECT_NE(signedText.find(Sha1Base64(kOwnDocument)), std::string::npos) << signedText;
      if (!xmlDsig) {
        EXPECT_NE(asked.find("\t" + Sha256Hex(kOwnDocument) + "\tallow\n"), std::string::npos) << asked;
      }
      return true;
    });
    EXPECT_TRUE(signedOwn) << "the page's own file is signed whenever it stands in its place";
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(ModeOf(ThirdFile()), 0600u);
  EXPECT_EQ(host->Finish(), 0);
}

// A page's file whose name holds a character outside printable ASCII is named in the question
// with that character percent-encoded, as a web address is sent: no direction mark turns the
// line around, no separator or blank draws a line of its own, no look-alike of '/' makes another
// path.
TEST_F(WebHostPageFiles, TheQuestionNamesAFileWithEveryOtherCharacterEncoded) {
  struct Row {
    const char* character;
    std::string name;
    std::string shown;
  };
  const Row rows[] = {
      {"U+202E", "faktura\u202Efdp.xml", "faktura%E2%80%AEfdp.xml"},
      {"U+2066", "faktura\u2066x.xml", "faktura%E2%81%A6x.xml"},
      {"U+200B", "faktura\u200B.xml", "faktura%E2%80%8B.xml"},
      {"U+00A0", "faktura\u00A012.xml", "faktura%C2%A012.xml"},
      {"U+2028", "a\u2028faktura-12.pdf.xml", "a%E2%80%A8faktura-12.pdf.xml"},
      {"U+2029", "a\u2029b.xml", "a%E2%80%A9b.xml"},
      {"U+0085", "a\u0085b.xml", "a%C2%85b.xml"},
      {"U+FF0F", "a\uFF0Fb.xml", "a%EF%BC%8Fb.xml"},
      {"a blank", "my file.xml", "my%20file.xml"},
  };
  MakeFolder(PageFolder(), 0700, 0);
  AllowEach(std::size(rows));
  const auto host = StartHost();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.character);
    const std::string content = std::string("<aneks>") + row.character + "</aneks>";
    std::ofstream(PageFolder() / row.name, std::ios::binary) << content;
    const qint64 handle = SigningControl(*host, kXmlDsig, kOrigin);
    ASSERT_EQ(CallMember(*host, handle, "SetSignatureFile", {1, QString::fromStdString(kDocument)})["result"], 0);
    const std::string address = "file://" + (PageFolder() / row.name).string();
    ASSERT_EQ(CallMember(*host, handle, "SetXMLToSign", {0, "aneks.xml", QString::fromStdString(address)})["result"],
              0);
    const size_t askedBefore = Asked().size();
    ASSERT_EQ(CallMember(*host, handle, "Sign", {1})["result"].toInt(), 0);
    const std::string asked = Asked().substr(askedBefore);
    const std::string shown = "file://" + PageFolder().string() + "/" + row.shown + ": " + Sha256Hex(content);
    EXPECT_NE(asked.find(shown), std::string::npos) << asked;
    EXPECT_EQ(asked.find(row.name), std::string::npos) << asked;
  }
  EXPECT_EQ(host->Finish(), 0);
}

}  // namespace
