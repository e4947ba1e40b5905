// "cert.xml": the certificate text written as it is given, and the viewer opened on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "CertificateViewer.h"
#include "FrameFolders.h"
#include "ProgramValues.h"
#include "TextConversions.h"
#include "Utf.h"

namespace {

using frametest::FrameFolders;
using frametest::ReadBytes;
using frametest::WriteBytes;

// Keeps the paths in call order, so a test can check both how often the viewer was opened and on
// which file.
class RecordingViewer final : public CertificateViewer {
 public:
  void Show(const std::u16string& path) override { shown.push_back(path); }
  std::vector<std::u16string> shown;
};

class SaveCertTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCertificateViewer(&m_viewer); }
  // The registered pointer refers to a member of this fixture, so it is withdrawn before the
  // fixture is destroyed.
  void TearDown() override { SetCertificateViewer(nullptr); }
  RecordingViewer m_viewer;
};

TEST_F(SaveCertTest, WritesTheTextAndOpensTheViewerOnIt) {
  FrameFolders folders;
  std::vector<uint8_t> der(100);
  for (size_t i = 0; i < der.size(); ++i) {
    der[i] = static_cast<uint8_t>(0x30 + i);
  }
  const std::u16string text = EncodeBase64W(der.data(), static_cast<int>(der.size()));
  EXPECT_EQ(SaveCert(text), 1);
  const std::string written = ReadBytes(folders.settings() / "cert.xml");
  EXPECT_EQ(written, EncodeBase64(der));
  EXPECT_EQ(written.substr(76, 2), "\r\n");
  // 100 bytes make 34 groups of three, the last one padded: 34 * 4 = 136 characters. The 2 is the
  // single line break after character 76; the remaining 60 characters end without one.
  EXPECT_EQ(written.size(), 136u + 2);
  ASSERT_EQ(m_viewer.shown.size(), 1u);
  EXPECT_EQ(m_viewer.shown[0], kz4::text::ToUtf16((folders.settings() / "cert.xml").string()));

  // Each certificate shown overwrites the file.
  EXPECT_EQ(SaveCert(u"QUJD"), 1);
  // Whole-content equality also proves that nothing of the longer first text remains behind the
  // four new characters.
  EXPECT_EQ(ReadBytes(folders.settings() / "cert.xml"), "QUJD");
  EXPECT_EQ(m_viewer.shown.size(), 2u);
}

TEST_F(SaveCertTest, FailedWriteOpensNothing) {
  FrameFolders folders;
  // A plain file takes the folder's name, so nothing can be created beneath it.
  WriteBytes(folders.root() / "xdg-data", "not a folder");
  EXPECT_EQ(SaveCert(u"QUJD"), 0);
  EXPECT_TRUE(m_viewer.shown.empty());
  // The failure must not leave a data folder beside the program instead.
  EXPECT_FALSE(std::filesystem::exists(folders.program() / "korvandelData"));
}

}  // namespace
