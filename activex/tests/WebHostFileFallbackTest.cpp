// A page's files where the kernel has no openat2 (before Linux 5.6: ENOSYS) or a container's
// seccomp profile forbids it (EPERM): the host, started under a seccomp filter that answers
// openat2 so, opens the page's own file and a file the user picked by the walk by parts, signs
// what the question showed, and refuses a FIFO in a file's place saying why, as it does where the
// kernel's openat2 answers.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <string>

#include "OtherUsers.h"
#include "Openat2Filter.h"
#include "WebHostPagePolicyFixture.h"

namespace {

using namespace activextest;

constexpr char kXades[] = "KZ4ActiveX.KZ4XADES";
constexpr char kOwnDocument[] = "<umowa nr=\"8\">strony</umowa>";
constexpr char kPickedDocument[] = "<aneks nr=\"2\">wybrany</aneks>";

class WebHostFileFallback : public WebHostPagePolicy {
 protected:
  fs::path PageFolder() const { return FilesRoot() / "http___127.0.0.1_8000"; }
  QString Address(const fs::path& path) const { return QString::fromStdString("file://" + path.string()); }
};

TEST_F(WebHostFileFallback, PageFilesAreReadWhereOpenat2Fails) {
  struct Road {
    const char* name;
    int error;  // 0: the kernel's own openat2
  };
  const Road roads[] = {{"the kernel's openat2", 0}, {"openat2 failing with ENOSYS", ENOSYS},
                        {"openat2 failing with EPERM", EPERM}};
  MakeFolder(PageFolder(), 0700, ::geteuid());
  std::ofstream(PageFolder() / "umowa.xml") << kOwnDocument;
  fs::create_directories(m_dir.path() / "picked");
  ASSERT_EQ(::mkfifo((PageFolder() / "potok.xml").c_str(), 0600), 0);
  const fs::path picked = m_dir.WriteFile("picked/aneks.xml", kPickedDocument);
  m_dir.WriteFile("picked.txt", picked.string());
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    AllowEach(2);
    const int error = road.error;
    const auto host = error == 0 ? StartHost() : StartHost([error] {
      if (!kz4test::AnswerOpenat2With(error)) {
        ::_exit(121);  // the host never starts, and every request below fails
      }
    });
    // The page's own file: shown, signed and handed back.
    qint64 handle = SigningControl(*host, kXades, kOrigin);
    ASSERT_EQ(CallMember(*host, handle, "SetXMLToSign", {0, "umowa.xml", Address(PageFolder() / "umowa.xml")})["result"]
                  .toInt(),
              0);
    ExpectSignedAsShown(*host, handle, kOrigin, 0, Sha256Hex(kOwnDocument), {Sha1Base64(kOwnDocument)}, {});
    // A FIFO in a file's place: refused, saying why, and nothing asked.
    handle = SigningControl(*host, kXades, kOrigin);
    const size_t askedBefore = Asked().size();
    const QJsonObject fifo =
        CallMember(*host, handle, "SetXMLToSign", {0, "potok.xml", Address(PageFolder() / "potok.xml")});
    EXPECT_EQ(fifo["result"].toInt(), 1);
    EXPECT_EQ(Refusal(fifo), "the file " + (PageFolder() / "potok.xml").string() + " is not a regular file");
    EXPECT_EQ(ErrorCode(*host, handle), kInvalidArgument);
    EXPECT_EQ(Asked().size(), askedBefore);
    // A file the user picked: read by its path, with no link followed.
    handle = SigningControl(*host, kXades, kOrigin);
    const QJsonObject pick = host->Request(QJsonObject{{"op", "pickFile"}, {"origin", kOrigin}, {"handle", handle}});
    ASSERT_EQ(pick["address"].toString(), Address(picked));
    const QJsonObject pickedSet = CallMember(*host, handle, "SetXMLToSign", {0, "aneks.xml", pick["address"]});
    ASSERT_EQ(pickedSet["result"].toInt(), 0) << Refusal(pickedSet);
    ExpectSignedAsShown(*host, handle, kOrigin, 0, Sha256Hex(kPickedDocument), {Sha1Base64(kPickedDocument)}, {});
    EXPECT_EQ(host->Finish(), 0);
  }
}

}  // namespace
