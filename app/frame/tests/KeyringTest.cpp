// The time-stamp passwords in a real secret service: run by run-with-keyring.sh, which starts a
// session bus with gnome-keyring on it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "FrameFolders.h"
#include "KorvandelApp.h"
#include "TsaKeyring.h"

namespace {

using frametest::FrameFolders;
using frametest::ReadBytes;

TEST(KeyringTest, PasswordsGoToTheKeyringAndComeBack) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr) << "run through run-with-keyring.sh";
  const std::string address = bus;
  FrameFolders folders;  // takes the bus address away: put it back
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  // A password left in the private file from a run without a keyring.
  TsaPasswordFile file;
  ASSERT_TRUE(file.ReplaceAll({{u"http://old.example.test", u"o", u"old-secret"}}));

  std::unique_ptr<TsaKeyring> keyring = TsaKeyring::Connect();
  ASSERT_NE(keyring, nullptr);
  EXPECT_EQ(keyring->Find(u"http://old.example.test", u"o"), std::u16string(u"old-secret"));

  {
    CKorvandelApp app;
    app.SetPasswordStore(std::move(keyring));
    app.m_tsaUrls = {u"http://tsa.example.test", u"http://old.example.test"};
    app.m_tsaLogins = {u"user \u0142", u"o"};
    app.m_tsaPasswords = {u"keyring-secret \u0105", u"old-secret"};
    EXPECT_EQ(app.SaveTSA(), 1);
  }
  const std::string list = ReadBytes(folders.settings() / "TSA.xml");
  const auto count = [&list](const std::string& text) {
    size_t n = 0;
    for (size_t at = list.find(text); at != std::string::npos; at = list.find(text, at + 1)) {
      ++n;
    }
    return n;
  };
  EXPECT_EQ(count("Password=\"\""), 2u);
  EXPECT_EQ(count("Password="), 2u);
  EXPECT_FALSE(std::filesystem::exists(TsaPasswordFile::FilePath()));

  CKorvandelApp app;
  app.SetPasswordStore(TsaPasswordStore::Create());
  app.LoadTSA();
  EXPECT_EQ(app.m_tsaPasswords,
            (std::vector<std::u16string>{u"keyring-secret \u0105", u"old-secret"}));
  // Dropping a server drops its password from the keyring.
  app.m_tsaUrls.pop_back();
  app.m_tsaLogins.pop_back();
  app.m_tsaPasswords.pop_back();
  EXPECT_EQ(app.SaveTSA(), 1);
  std::unique_ptr<TsaKeyring> again = TsaKeyring::Connect();
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->Find(u"http://old.example.test", u"o").has_value());
  EXPECT_EQ(again->Find(u"http://tsa.example.test", u"user \u0142"),
            std::u16string(u"keyring-secret \u0105"));
}

}  // namespace
