// kz4-regsvr32: its exit codes, and the keys the certificate-object library registers under.
#include "InstallEnvironment.h"
#include "InstallationFixture.h"
#include "ClassRegistration.h"
#include "RegistryKey.h"
#include "RegistryWalk.h"
#include "RunProcess.h"

namespace kz4::installtest::testing {
namespace {

namespace reg = kz4::registry;

using RegistrationToolTest = InstallationFixture;

// Reads a key's default value under the classes root. Failures come back as marked texts, so a
// comparison shows whether the key was absent or its value could not be read.
std::string DefaultValue(const std::string& keyPath) {
  reg::RegistryKey key;
  if (reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), keyPath, reg::Access::Read, key) != reg::kSuccess) {
    return "<missing>";
  }
  std::vector<uint8_t> data(1024);
  size_t size = data.size();
  if (reg::QueryValue(key, "", nullptr, data, size) != reg::kSuccess) {
    return "<unreadable>";
  }
  // The stored size counts the closing zero, which is dropped: "Store Class" has 11 characters and
  // a size of 12. A size of 0 gives an empty text.
  return std::string(reinterpret_cast<const char*>(data.data()), size > 0 ? size - 1 : 0);
}

TEST_F(RegistrationToolTest, ExitCodesTellWhatHappened) {
  // A file that exists but is no library; it must give the same exit code as a missing one.
  const std::string notALibrary = Root() + "KZ4Test.ini";
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
  };
  // The second row undoes the registration of the first and shows that the switches also work in
  // capitals. The last two give no library and two libraries, both wrong usage.
  const Case cases[] = {
      {{"/s", KZ4_TEST_CONTROL_LIBRARY}, 0},
      {{"/S", "/U", KZ4_TEST_CONTROL_LIBRARY}, 0},
      {{"/s", notALibrary}, 3},
      {{"/s", Root() + "missing.so"}, 3},
      {{"/s", KZ4_TEST_FAILING_LIBRARY}, 5},
      {{}, 2},
      {{"/s", "a.so", "b.so"}, 2},
  };
  for (const Case& row : cases) {
    std::vector<std::string> argv{KZ4_REGSVR32_TOOL};
    argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
    const kz4test::ProcessResult result = kz4test::RunProcess(argv);
    EXPECT_EQ(result.exitCode, row.exitCode) << ::testing::PrintToString(row.arguments) << result.err;
    // Picks the rows with /s and one library, which must print nothing even when they fail. The
    // size is checked first because one row has no arguments to look at.
    if (row.arguments.size() == 2 && row.arguments[0] == "/s") {
      EXPECT_EQ(result.out + result.err, "") << "quiet with /s";
    }
  }
}

TEST_F(RegistrationToolTest, LibraryWithoutEntryAnswersFour) {
  // The registration tool's own shared dependency has no registration entry.
  const kz4test::ProcessResult withEntry = kz4test::RunProcess({KZ4_REGSVR32_TOOL, KZ4_TEST_FAILING_LIBRARY});
  // A library whose entry is there but fails gives 5; one without the entry gives 4 below. Run
  // without /s, the tool names the entry in its error output both times.
  EXPECT_EQ(withEntry.exitCode, 5);
  EXPECT_NE(withEntry.err.find("DllRegisterServer"), std::string::npos) << withEntry.err;
  // A bare name, left to the system loader to find. The library loads, so the failure can only
  // come from the missing entry.
  const std::string plain = "libc.so.6";
  const kz4test::ProcessResult noEntry = kz4test::RunProcess({KZ4_REGSVR32_TOOL, plain});
  EXPECT_EQ(noEntry.exitCode, 4) << noEntry.err;
  EXPECT_NE(noEntry.err.find("has no DllRegisterServer"), std::string::npos) << noEntry.err;
}

TEST_F(RegistrationToolTest, CertificateObjectLibraryRegistersAsCapicomStore) {
  const std::string library = SystemFolder() + std::string(kCapicomFile);
  // Registered from the system folder, because the path of the file is what ends up under
  // InprocServer32 and what the checker reads back.
  std::filesystem::copy_file(ShippedFolder() + std::string(kCapicomFile), library);
  ASSERT_EQ(Register(library), 0);
  EXPECT_EQ(DefaultValue("CAPICOM.Store"), "Store Class");
  EXPECT_EQ(DefaultValue("CAPICOM.Store\\CLSID"), std::string(kCapicomClassId));
  EXPECT_EQ(DefaultValue("CAPICOM.Store\\CurVer"), "CAPICOM.Store.2");
  EXPECT_EQ(DefaultValue("CLSID\\" + std::string(kCapicomClassId) + "\\InprocServer32"), library);
  CInstallChecker checker;
  EXPECT_EQ(checker.CheckCapicom(), 0) << checker.ErrorText();
  EXPECT_EQ(checker.ReadCapicomServerPath(), library);
  EXPECT_EQ(checker.ReadCapicomVersion(library), "2.1");
  // The right file name in another folder gives no version.
  EXPECT_EQ(checker.ReadCapicomVersion("/elsewhere/" + std::string(kCapicomFile)), "");

  ASSERT_EQ(Register(library, true), 0);
  EXPECT_EQ(DefaultValue("CAPICOM.Store"), "<missing>");
  EXPECT_EQ(DefaultValue("CLSID\\" + std::string(kCapicomClassId)), "<missing>");
  // The same checker object is asked again, so its answer must come from the registry as it is now
  // and not from the earlier check.
  EXPECT_EQ(checker.CheckCapicom(), 0x111);
}

// Every library the suite registers, registered and unregistered by the tool: /u leaves no value
// the registration wrote, and what the checker looks for (the libraries' class descriptions)
// is there after registering and gone after unregistering.
TEST_F(RegistrationToolTest, UnregisteringLeavesNoValueOfAnyRegisteredLibrary) {
  struct Case {
    const char* name;
    std::string library;
    std::vector<const reg::ClassDescription*> classes;
  };
  // An empty class list leaves only the comparison of all keys for that library.
  std::vector<Case> cases = {
      {"certificate objects", KZ4_CERT_OBJECTS_LIBRARY, {&certobjects::kStoreClass}},
      {"menu handler", KZ4_MENU_MODULE, {}},
      {"stand-in control library", KZ4_TEST_CONTROL_LIBRARY, {}},
  };
#ifdef KZ4_ACTIVEX_LIBRARY
  cases.push_back({"web controls", KZ4_ACTIVEX_LIBRARY, {std::begin(activex::kControlClasses),
                                                         std::end(activex::kControlClasses)}});
#endif
  // Taken once before the loop. Each library must bring the registry back to this state, or the
  // following ones would be compared with the wrong start; that is why a failed Register ends the
  // test.
  const std::set<std::string> before = reg::walk::KeysWithValues(reg::Hive::ClassesRoot);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Register(c.library), 0);
    // Registering has to change something, otherwise the equality after unregistering would prove
    // nothing.
    EXPECT_NE(reg::walk::KeysWithValues(reg::Hive::ClassesRoot), before);
    for (const reg::ClassDescription* d : c.classes) {
      EXPECT_TRUE(reg::ClassEntriesLeft(*d)) << d->progId;
    }
    ASSERT_EQ(Register(c.library, true), 0);
    EXPECT_EQ(reg::walk::KeysWithValues(reg::Hive::ClassesRoot), before);
    for (const reg::ClassDescription* d : c.classes) {
      EXPECT_FALSE(reg::ClassEntriesLeft(*d)) << d->progId;
    }
  }
}

}  // namespace
}  // namespace kz4::installtest::testing
