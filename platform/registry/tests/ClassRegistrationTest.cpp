// The shared class registration: everything it writes lies below the keys ClassEntryKeys lists,
// so removing them (the library's own unregistration, or the installation checker for a library
// that cannot) leaves no value behind, and ClassEntriesLeft sees any one of them left over.
#include "ClassRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegistryWalk.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

using namespace kz4::registry;

constexpr ClassDescription kPlain = {"{11111111-2222-3333-4444-555555555555}", "Plain Class", "Test.Plain.1",
                                     "Test.Plain", "{66666666-7777-8888-9999-AAAAAAAAAAAA}", "1.0",
                                     "Test 1.0 Type Library"};
// Two controls that share one type library, as the web controls do.
constexpr ClassDescription kControlA = {
    "{A0000000-0000-0000-0000-00000000000A}", "A Object", "Test.A.2", "Test.A", "{C0000000-0000-0000-0000-00000000000C}",
    "1.0", "Controls", "apartment", "{B0000000-0000-0000-0000-00000000000A}", "IA", {"131473", "1.0"}};
constexpr ClassDescription kControlB = {
    "{A0000000-0000-0000-0000-00000000000B}", "B Object", "Test.B.1", "Test.B", "{C0000000-0000-0000-0000-00000000000C}",
    "1.0", "Controls", "apartment", "{B0000000-0000-0000-0000-00000000000B}", "IB", {"131473", "1.0"}};

class ClassRegistrationTest : public ::testing::Test {
 protected:
  static bool Below(const std::string& key, const std::string& top) {
    return key == top || key.rfind(top + "\\", 0) == 0;
  }

  kz4test::TempDir m_folder;
  kz4test::ScopedEnv m_root{"KZ4_REGISTRY_DIR", m_folder.path().string()};
};

TEST_F(ClassRegistrationTest, EverythingWrittenIsListedAndUnregisteringLeavesNoValue) {
  struct Case {
    const char* name;
    std::vector<const ClassDescription*> classes;
  };
  const Case cases[] = {{"plain class", {&kPlain}}, {"two controls with one type library", {&kControlA, &kControlB}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const ClassDescription* d : c.classes) {
      ASSERT_EQ(RegisterClassEntries(*d, "/opt/test/libtest.so"), kSuccess);
      EXPECT_TRUE(ClassEntriesLeft(*d));
    }
    const std::set<std::string> written = walk::KeysWithValues(Hive::ClassesRoot);
    ASSERT_FALSE(written.empty());
    for (const std::string& key : written) {
      bool listed = false;
      for (const ClassDescription* d : c.classes) {
        for (const std::string& top : ClassEntryKeys(*d)) {
          listed = listed || Below(key, top);
        }
      }
      EXPECT_TRUE(listed) << key << " is written but not listed";
    }
    for (const ClassDescription* d : c.classes) {
      ASSERT_EQ(UnregisterClassEntries(*d), kSuccess);
      EXPECT_FALSE(ClassEntriesLeft(*d));
    }
    EXPECT_EQ(walk::KeysWithValues(Hive::ClassesRoot), std::set<std::string>());
  }
}

// Any one key of a registration left behind is seen, as is the type library's key left empty;
// another version of the type library is not ours and stays.
TEST_F(ClassRegistrationTest, AnyKeyLeftOverIsSeen) {
  const auto made = [](const std::string& key) {
    RegistryKey made;
    return CreateKey(RegistryKey::Root(Hive::ClassesRoot), key, made);
  };
  const std::string library = "TypeLib\\{C0000000-0000-0000-0000-00000000000C}";
  std::vector<std::string> leftOvers = ClassEntryKeys(kControlA);
  leftOvers.push_back(library);  // the type library's key, left without a version
  for (const std::string& key : leftOvers) {
    SCOPED_TRACE(key);
    ASSERT_EQ(made(key), kSuccess);
    EXPECT_TRUE(ClassEntriesLeft(kControlA));
    ASSERT_EQ(UnregisterClassEntries(kControlA), kSuccess);
    EXPECT_FALSE(ClassEntriesLeft(kControlA));
  }

  ASSERT_EQ(made(library + "\\2.0"), kSuccess);
  ASSERT_EQ(RegisterClassEntries(kControlA, "/opt/test/libtest.so"), kSuccess);
  ASSERT_EQ(UnregisterClassEntries(kControlA), kSuccess);
  EXPECT_FALSE(ClassEntriesLeft(kControlA));
  RegistryKey kept;
  EXPECT_EQ(OpenKey(RegistryKey::Root(Hive::ClassesRoot), library + "\\2.0", Access::Read, kept), kSuccess);
}

// The control entries and the interface are a control's alone: a plain class gets neither, and
// its server's threading model is the one it names.
TEST_F(ClassRegistrationTest, OnlyControlsGetControlEntries) {
  ASSERT_EQ(RegisterClassEntries(kPlain, "/opt/test/libtest.so"), kSuccess);
  ASSERT_EQ(RegisterClassEntries(kControlA, "/opt/test/libtest.so"), kSuccess);
  const std::set<std::string> written = walk::KeysWithValues(Hive::ClassesRoot);
  const std::string plain = "CLSID\\{11111111-2222-3333-4444-555555555555}";
  const std::string control = "CLSID\\{A0000000-0000-0000-0000-00000000000A}";
  for (const char* entry : {"\\ToolboxBitmap32", "\\MiscStatus", "\\MiscStatus\\1", "\\Version"}) {
    EXPECT_EQ(written.count(plain + entry), 0u) << entry;
    EXPECT_EQ(written.count(control + entry), 1u) << entry;
  }
  RegistryKey mark;
  EXPECT_EQ(OpenKey(RegistryKey::Root(Hive::ClassesRoot), plain + "\\Control", Access::Read, mark), kFileNotFound);
  EXPECT_EQ(OpenKey(RegistryKey::Root(Hive::ClassesRoot), control + "\\Control", Access::Read, mark), kSuccess);
  EXPECT_EQ(written.count("Interface\\{B0000000-0000-0000-0000-00000000000A}\\TypeLib"), 1u);
  for (const auto& [key, model] : {std::pair{plain, "Apartment"}, std::pair{control, "apartment"}}) {
    RegistryKey server;
    ASSERT_EQ(OpenKey(RegistryKey::Root(Hive::ClassesRoot), key + "\\InprocServer32", Access::Read, server), kSuccess);
    std::vector<uint8_t> data(64);
    size_t size = data.size();
    ASSERT_EQ(QueryValue(server, "ThreadingModel", nullptr, data, size), kSuccess);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data())), model);
  }
}

}  // namespace
