// One window for a file: the socket a start on a file is known by, and what a later start on
// the same file gets from the start that serves it (the later start asks from a thread of its
// own, as another process would, while the serving start's event loop runs).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>

#include "FileWindowLink.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "Utf.h"
#include "WaitDeadline.h"

namespace {

namespace fs = std::filesystem;

std::u16string U16(const std::string& text) { return kz4::text::ToUtf16(text); }

// A runtime folder of the test's own, and the application whose event loop serves the socket.
class FileWindowLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_runtime);
    fs::permissions(m_runtime, fs::perms::owner_all);
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "KorvandelStartupTests";
      static char* argv[] = {name, nullptr};
      static QCoreApplication application(argc, argv);
    }
  }

  // What BringForwardOrServe answers for a later start on another thread, the event loop of this
  // one running meanwhile; nothing when no answer came within the deadline.
  static std::optional<bool> LaterStart(const QString& socket) {
    std::future<bool> later = std::async(std::launch::async, [socket] {
      FileWindowLink link;
      return link.BringForwardOrServe(socket);
    });
    const bool answered = QTest::qWaitFor(
        [&later] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        kz4test::kWaitDeadlineMs);
    return answered ? std::optional<bool>(later.get()) : std::nullopt;
  }

  kz4test::TempDir m_dir;
  fs::path m_runtime = m_dir.path() / "runtime";
  kz4test::ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.string()};
};

TEST_F(FileWindowLinkTest, OneSocketPerFileAndTask) {
  fs::create_directories(m_dir.path() / "Dokumenty");
  const fs::path file = m_dir.WriteFile("Dokumenty/umowa nr 5.pdf", "%PDF-1.4\n");
  fs::create_directories(m_dir.path() / "skrot");
  fs::create_symlink(file, m_dir.path() / "skrot" / "umowa.pdf");
  const std::optional<QString> signing = FileWindowLink::SocketFor(U16(file.string()), 2);
  ASSERT_TRUE(signing.has_value());
  EXPECT_TRUE(signing->startsWith(QString::fromStdString(m_runtime.string()) + QStringLiteral("/korvandel-")));
  const struct {
    const char* why;
    std::string path;
    int mode;
    bool same;
  } rows[] = {
      {"another document kind", file.string(), 5, true},
      {"a path with a step back", (m_dir.path() / "Dokumenty" / ".." / "Dokumenty" / "umowa nr 5.pdf").string(), 1, true},
      {"a link to the file", (m_dir.path() / "skrot" / "umowa.pdf").string(), 3, true},
      {"the file's address", "file://" + file.string(), 2, true},
      {"verifying the file", file.string(), 6, false},
      {"another file", (m_dir.path() / "Dokumenty" / "aneks.pdf").string(), 2, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    const std::optional<QString> socket = FileWindowLink::SocketFor(U16(row.path), row.mode);
    ASSERT_TRUE(socket.has_value());
    EXPECT_EQ(*socket == *signing, row.same);
  }
  EXPECT_FALSE(FileWindowLink::SocketFor(u"", 2).has_value());
  EXPECT_FALSE(FileWindowLink::SocketFor(U16(file.string()), 0).has_value());
}

// The first start serves; a later start on the file is answered after the first window was asked
// to come forward, and so is the one after it. A peer that asks something else gets nothing and
// brings nothing forward. Once the first start is gone, a later start serves in its place.
TEST_F(FileWindowLinkTest, LaterStartsBringTheFirstWindowForward) {
  const std::optional<QString> socket = FileWindowLink::SocketFor(U16(m_dir.WriteFile("umowa.pdf", "x").string()), 2);
  ASSERT_TRUE(socket.has_value());
  std::atomic<int> broughtForward = 0;
  {
    FileWindowLink first;
    first.SetBringForward([&broughtForward] { ++broughtForward; });
    ASSERT_FALSE(first.BringForwardOrServe(*socket));
    EXPECT_EQ(LaterStart(*socket), std::optional<bool>(true));
    EXPECT_EQ(broughtForward, 1);
    EXPECT_EQ(LaterStart(*socket), std::optional<bool>(true));
    EXPECT_EQ(broughtForward, 2);

    QLocalSocket other;
    other.connectToServer(*socket);
    ASSERT_TRUE(other.waitForConnected(kz4test::kWaitDeadlineMs));
    other.write("?");
    EXPECT_TRUE(QTest::qWaitFor([&other] { return other.state() == QLocalSocket::UnconnectedState; },
                                kz4test::kWaitDeadlineMs));
    EXPECT_EQ(other.readAll(), QByteArray());
    EXPECT_EQ(broughtForward, 2);
  }
  FileWindowLink next;
  ASSERT_FALSE(next.BringForwardOrServe(*socket));
  EXPECT_EQ(LaterStart(*socket), std::optional<bool>(true));
  EXPECT_EQ(broughtForward, 2);
}

// A file a page opens is served by its window unless a window serves it already: a later start
// goes to the window that served first, and to the page's window once that one is gone.
TEST_F(FileWindowLinkTest, AFileOpenOnAPageIsServedOnce) {
  const std::optional<QString> socket = FileWindowLink::SocketFor(U16(m_dir.WriteFile("umowa.xades", "x").string()), 6);
  ASSERT_TRUE(socket.has_value());
  std::atomic<int> started = 0;
  std::atomic<int> opened = 0;
  FileWindowLink page;
  page.SetBringForward([&opened] { ++opened; });
  {
    FileWindowLink start;
    start.SetBringForward([&started] { ++started; });
    ASSERT_FALSE(start.BringForwardOrServe(*socket));
    EXPECT_FALSE(page.ServeUnlessServed(*socket));
    EXPECT_EQ(LaterStart(*socket), std::optional<bool>(true));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(opened, 0);
  }
  EXPECT_TRUE(page.ServeUnlessServed(*socket));
  EXPECT_EQ(LaterStart(*socket), std::optional<bool>(true));
  EXPECT_EQ(started, 1);
  EXPECT_EQ(opened, 1);
}

}  // namespace
