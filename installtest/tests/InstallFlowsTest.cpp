// The installation check, install and uninstall on a workstation in a temporary folder, with the
// real registration tool and the certificate-object library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "InstallEnvironment.h"
#include "InstallationFixture.h"
#include "RegistryKey.h"
#include "RegistryWalk.h"

namespace kz4::installtest::testing {
namespace {

namespace reg = kz4::registry;

using InstallFlowsTest = InstallationFixture;

// Nothing the real control library's registration writes is left under HKCR.
void ExpectNoControlRegistration() {
  for (const char* key :
       {"CLSID\\{330288CB-4EEC-4C6A-B001-BD4FD0356E91}", "CLSID\\{715B777F-3005-4C9C-8B7F-99C3C24D5704}",
        "KZ4ActiveX.KZ4XADES", "KZ4ActiveX.KZ4XADES.0.3", "KZ4ActiveX.KZ4XMLDSIG", "KZ4ActiveX.KZ4XMLDSIG.1",
        "Interface\\{47819123-24D4-430C-9328-6FB827EF8A80}", "Interface\\{19D05750-4150-492B-8283-E124DE7D5F45}",
        "TypeLib\\{A1BD4528-AFB4-4B08-BAB4-934B0AD81DDC}"}) {
    reg::RegistryKey left;
    EXPECT_EQ(reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), key, reg::Access::Read, left),
              reg::kFileNotFound)
        << key;
  }
}

std::string Capicom() { return std::string(kCapicomFile); }
std::string Control() { return std::string(kControlFile); }

void SetClassRootValue(const std::string& keyPath, const std::string& value) {
  reg::RegistryKey key;
  ASSERT_EQ(reg::CreateKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), keyPath, key), reg::kSuccess);
  ASSERT_EQ(reg::SetStringValue(key, "", value), reg::kSuccess);
}

TEST_F(InstallFlowsTest, NothingInstalledFailsEveryCheck) {
  auto checker = PreparedChecker();
  EXPECT_EQ(checker->CheckCapicom(), 0x111);
  EXPECT_EQ(checker->ErrorCode(), 0x100111u);
  EXPECT_EQ(checker->ErrorText(), "Biblioteka capicom.dll zainstalowana niepoprawnie.");
  EXPECT_EQ(checker->CheckControl(), 0x11);
  EXPECT_EQ(checker->ErrorCode(), 0xF0011u);
  EXPECT_EQ(checker->CheckInstallation(), 5);
  EXPECT_EQ(checker->ErrorCode(), 0x40005u);
  EXPECT_EQ(checker->ErrorText(), "Biblioteka KZ4Activex i capicom nieprawidłowo zainstalowana");
  EXPECT_TRUE(checker->CapicomServerPath().empty());
  EXPECT_TRUE(checker->ControlServerPath().empty());
}

TEST_F(InstallFlowsTest, InstallOnEmptyThenOnCorrectInstallation) {
  auto first = PreparedChecker();
  ASSERT_EQ(first->Install(), 0) << first->ErrorText();
  for (const std::string& name : {Capicom(), Control()}) {
    EXPECT_TRUE(std::filesystem::exists(SystemFolder() + name)) << name;
  }
  const std::vector<std::string> copiedOnly = {"skopiowany " + SystemFolder() + Capicom() + "\r\n",
                                               "skopiowany " + SystemFolder() + Control() + "\r\n"};
  EXPECT_EQ(first->ActionLog(), copiedOnly);
  EXPECT_GT(m_progress.load(), 0);
  EXPECT_LE(m_progress.load(), 25) << "within the range the window gives an install";

  auto check = PreparedChecker();
  EXPECT_EQ(check->CheckInstallation(), 0) << check->ErrorText();
  EXPECT_EQ(check->CapicomServerPath(), SystemFolder() + Capicom());
  EXPECT_EQ(check->ControlServerPath(), SystemFolder() + Control());
  EXPECT_EQ(check->ReadControlVersion(), "1.0");
  EXPECT_TRUE(check->VerifyAllCopies()) << check->ErrorText();

  // Again on the correct installation: unregistered and deleted first, then copied and registered.
  auto second = PreparedChecker();
  ASSERT_EQ(second->Install(), 0) << second->ErrorText();
  const std::vector<std::string> replaced = {
      "usuniety " + SystemFolder() + Capicom() + "\r\n", "usuniety " + SystemFolder() + Control() + "\r\n",
      "skopiowany " + SystemFolder() + Capicom() + "\r\n", "skopiowany " + SystemFolder() + Control() + "\r\n"};
  EXPECT_EQ(second->ActionLog(), replaced);
  auto after = PreparedChecker();
  EXPECT_EQ(after->CheckInstallation(), 0) << after->ErrorText();
}

TEST_F(InstallFlowsTest, OtherCapicomVersionIsFlaggedWithoutText) {
  auto installer = PreparedChecker();
  ASSERT_EQ(installer->Install(), 0) << installer->ErrorText();
  SetClassRootValue("CAPICOM.Store\\CurVer", "CAPICOM.Store.1");
  auto checker = PreparedChecker();
  checker->SetError("before", 1, 1);
  EXPECT_EQ(checker->CheckCapicom(), 0x400);
  EXPECT_EQ(checker->ErrorText(), "before");
  // The library load is still tested: without it the answer is -1.
  std::filesystem::remove(SystemFolder() + Capicom());
  EXPECT_EQ(checker->CheckCapicom(), -1);
  EXPECT_EQ(checker->ErrorCode(), 0x10FFFFu);
  EXPECT_EQ(checker->ErrorText(), "Błąd ładowania biblioteki capicom.dll");
}

TEST_F(InstallFlowsTest, InstalledFileMissingIsFlaggedByTheCheck) {
  auto installer = PreparedChecker();
  ASSERT_EQ(installer->Install(), 0) << installer->ErrorText();
  // The registration stays, but the control's file is moved away: the load fails first.
  std::filesystem::rename(SystemFolder() + Control(), Root() + Control());
  auto checker = PreparedChecker();
  EXPECT_EQ(checker->CheckInstallation(), 4);
  EXPECT_EQ(checker->ErrorText(), "Biblioteka KZ4Activex nieprawidłowo zainstalowana.");
  EXPECT_EQ(checker->ErrorCode(), 0x40004u);
  EXPECT_EQ(checker->CapicomServerPath(), "");
}

TEST_F(InstallFlowsTest, UninstallWhenOnlyTheControlWasRegistered) {
  const std::string control = SystemFolder() + Control();
  std::filesystem::copy_file(ShippedFolder() + Control(), control);
  ASSERT_EQ(Register(control), 0);
  auto checker = PreparedChecker();
  EXPECT_EQ(checker->Uninstall(true, true), 0) << checker->ErrorText();
  // No server path was held (the check failed for CAPICOM), so nothing was unregistered through
  // the tool and no file deleted; the keys went directly.
  EXPECT_TRUE(std::filesystem::exists(control));
  EXPECT_TRUE(checker->ActionLog().empty());
  EXPECT_EQ(checker->CheckControl(), 0x11);
  EXPECT_EQ(checker->CheckCapicom(), 0x111);
}

TEST_F(InstallFlowsTest, UninstallRemovesACorrectInstallation) {
  auto installer = PreparedChecker();
  ASSERT_EQ(installer->Install(), 0) << installer->ErrorText();
  auto checker = PreparedChecker();
  EXPECT_EQ(checker->Uninstall(true, true), 0) << checker->ErrorText();
  EXPECT_FALSE(std::filesystem::exists(SystemFolder() + Capicom()));
  EXPECT_FALSE(std::filesystem::exists(SystemFolder() + Control()));
  reg::RegistryKey key;
  EXPECT_EQ(reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), "CAPICOM.Store", reg::Access::Read, key),
            reg::kFileNotFound);
  EXPECT_EQ(reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), "CLSID\\" + std::string(kControlClassId),
                         reg::Access::Read, key),
            reg::kFileNotFound);
  // Both libraries were unregistered before their files went, so the control library removed
  // its own keys too, also those the checker does not know.
  for (const char* own : {"KZ4ActiveX.KZ4XADES.1", "TypeLib\\{5D6B3E47-2B1C-4E58-9C3F-3C1C2A7E0D11}"}) {
    EXPECT_EQ(reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), own, reg::Access::Read, key),
              reg::kFileNotFound)
        << own;
  }
}

TEST_F(InstallFlowsTest, NonAdministratorIsRefusedEverywhere) {
  SetSetting("KZ4_INSTALL_ADMINISTRATOR", "0");
  struct Case {
    const char* flow;
    int answer;
    uint32_t code;
  };
  const Case cases[] = {{"install", -2, 0x2FFFE}, {"uninstall", -2, 0x3FFFD}, {"check", -4, 0x4FFFC}};
  for (const Case& row : cases) {
    SCOPED_TRACE(row.flow);
    auto checker = PreparedChecker();
    ASSERT_FALSE(checker->Administrator());
    const std::string flow = row.flow;
    const int answer = flow == "install" ? checker->Install()
                       : flow == "uninstall" ? checker->Uninstall(false, false)
                                             : checker->CheckInstallation();
    EXPECT_EQ(answer, row.answer);
    EXPECT_EQ(checker->ErrorCode(), row.code);
    EXPECT_EQ(checker->ErrorText(), "Użytkownik nie jest administratorem.");
  }
}

TEST_F(InstallFlowsTest, InstallRefusesAnUnsupportedSystem) {
  SetSetting("KZ4_WINDOWS_VERSION", "9x:4.0");
  CInstallChecker checker;
  EXPECT_EQ(checker.Install(), -1);
  EXPECT_EQ(checker.ErrorCode(), 0x2FFFFu);
  EXPECT_EQ(checker.ErrorText(), "Nieprawidłowa wersja systemu operacyjnego.");
}

TEST_F(InstallFlowsTest, StaleCopiesAreDeletedOnlyWhenTheyDiffer) {
  const std::string stale = SearchFolder(1) + Capicom();
  const std::string good = SearchFolder(2) + Control();
  std::filesystem::copy_file(ShippedFolder() + Control(), stale);  // our name, another library
  std::filesystem::permissions(stale, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  std::filesystem::copy_file(ShippedFolder() + Control(), good);
  auto checker = PreparedChecker();
  ASSERT_EQ(checker->Install(), 0) << checker->ErrorText();
  EXPECT_FALSE(std::filesystem::exists(stale)) << "a read-only stale copy is deleted";
  EXPECT_TRUE(std::filesystem::exists(good)) << "a copy equal to the shipped one stays";
  const auto& log = checker->ActionLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "usuniety " + stale + "\r\n"), log.end());
}

// A stale copy's name taken by a link (to a file of someone else's) or by a named pipe: the
// checker neither reads, waits on, changes nor removes it, and says which name it refused.
TEST_F(InstallFlowsTest, StaleNamesThatAreNoRegularFilesAreNeverTouched) {
  const std::string target = SearchFolder(2) + "cudzy.txt";
  {
    std::ofstream(target) << "not ours";
  }
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string link = SearchFolder(1) + Capicom();
  std::filesystem::create_symlink(target, link);
  const std::string pipe = SearchFolder(1) + Control();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string planted;
  };
  for (const Case& c : {Case{"a link", link}, Case{"a named pipe", pipe}}) {
    SCOPED_TRACE(c.name);
    // Only this name is planted in this round.
    const std::string other = c.planted == link ? pipe : link;
    const std::string aside = other + ".aside";
    std::filesystem::rename(other, aside);
    auto checker = PreparedChecker();
    auto install = std::async(std::launch::async, [&checker] { return checker->Install(); });
    if (install.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      // Let a reader stuck on the pipe go, so that the test ends and says why.
      ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
      ADD_FAILURE() << "Install waited on the planted name";
    }
    EXPECT_EQ(install.get(), 8);
    EXPECT_EQ(checker->ErrorText(), "To nie jest zwykły plik: " + c.planted);
    std::filesystem::rename(aside, other);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::status(target).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::ifstream read(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(read), {}), "not ours");
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  // The installed copies themselves are checked the same way.
  auto verifier = PreparedChecker();
  EXPECT_FALSE(verifier->VerifyAllCopies());
  EXPECT_EQ(verifier->ErrorText(), "To nie jest zwykły plik: " + link);
}

// A file under a library's name far larger than any library (a sparse one takes no room on the
// disk) is not read into memory: the checks call it a wrong file, and as a stale copy it is
// removed, where reading it whole ended the checker.
TEST_F(InstallFlowsTest, AHugeFileUnderALibrarysNameIsNotReadWhole) {
  const std::string huge = SearchFolder(1) + Capicom();
  {
    std::ofstream(huge) << "x";
  }
  std::filesystem::resize_file(huge, std::uintmax_t{1} << 40);
  auto verifier = PreparedChecker();
  EXPECT_FALSE(verifier->VerifyAllCopies());
  EXPECT_EQ(verifier->ErrorText(), "Nieprawidłowy plik: " + huge);
  EXPECT_EQ(verifier->ErrorCode(), 0xA0004u);
  EXPECT_NE(verifier->CheckCopies(SearchFolder(1)), 0);
  EXPECT_EQ(verifier->ErrorText(), "Błąd odczytu z pliku:\r\n" + huge);

  auto installer = PreparedChecker();
  EXPECT_EQ(installer->Install(), 0) << installer->ErrorText();
  EXPECT_FALSE(std::filesystem::exists(huge));
}

#ifdef KZ4_ACTIVEX_LIBRARY
class ShippedInstallFlowsTest : public InstallFlowsTest {
 protected:
  // The real control library in the shipped folder, installed.
  void InstallShippedLibraries() {
    std::filesystem::copy_file(KZ4_ACTIVEX_LIBRARY, ShippedFolder() + Control(),
                               std::filesystem::copy_options::overwrite_existing);
    WriteIni(StandardIni());
    auto installer = PreparedChecker();
    ASSERT_EQ(installer->Install(), 0) << installer->ErrorText();
  }
};

// The libraries the program ships, not stand-ins: installed, registered and checked.
TEST_F(ShippedInstallFlowsTest, ShippedLibrariesInstallAndPassTheChecks) {
  ASSERT_NO_FATAL_FAILURE(InstallShippedLibraries());
  auto checker = PreparedChecker();
  EXPECT_EQ(checker->CheckInstallation(), 0) << checker->ErrorText();
  EXPECT_EQ(checker->ReadControlVersion(), "1.0");
  EXPECT_EQ(checker->ReadCapicomVersion(checker->CapicomServerPath()), "2.1");
  EXPECT_TRUE(checker->VerifyAllCopies()) << checker->ErrorText();
  auto remover = PreparedChecker();
  EXPECT_EQ(remover->Uninstall(true, true), 0) << remover->ErrorText();
  ExpectNoControlRegistration();
  EXPECT_FALSE(std::filesystem::exists(SystemFolder() + Control()));
}

// A library's file gone, it cannot remove its own keys: the uninstall removes every key its
// registration wrote (for the controls both classes, program identifiers, interfaces and the
// type library; for the certificate objects the program identifiers, class and type library),
// and its re-check looks at all of them. No value of either registration is left.
TEST_F(ShippedInstallFlowsTest, UninstallWithoutTheLibraryLeavesNoKeyOfItsRegistration) {
  struct Case {
    const char* name;
    std::vector<std::string> gone;
  };
  const Case cases[] = {{"control library gone", {Control()}},
                        {"certificate objects gone", {Capicom()}},
                        {"both gone", {Capicom(), Control()}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(InstallShippedLibraries());
    for (const std::string& name : c.gone) {
      std::filesystem::remove(SystemFolder() + name);
    }
    auto remover = PreparedChecker();
    EXPECT_EQ(remover->Uninstall(true, true), 0) << remover->ErrorText();
    ExpectNoControlRegistration();
    EXPECT_EQ(reg::walk::KeysWithValues(reg::Hive::ClassesRoot), std::set<std::string>());
  }
}
#endif

}  // namespace
}  // namespace kz4::installtest::testing
