// The library's registration entries in the registry stand-in: written by DllRegisterServer
// with the library's own path, removed by DllUnregisterServer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "RegistryKey.h"
#include "ScopedEnv.h"
#include "TempDir.h"

namespace {

namespace reg = kz4::registry;
namespace dsp = kz4::dispatch;

// The named value of an HKCR key as text; nothing when the key or value is missing.
std::optional<std::string> ReadText(const std::string& keyName, const std::string& valueName = "") {
  reg::RegistryKey key;
  if (reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), keyName, reg::Access::Read, key) != reg::kSuccess) {
    return std::nullopt;
  }
  // An empty buffer makes this a size query: a value with content answers kMoreData and leaves its
  // byte count in size. Any other result with size still 0 is read as no value.
  size_t size = 0;
  if (reg::QueryValue(key, valueName, nullptr, {}, size) != reg::kMoreData && size == 0) {
    return std::nullopt;
  }
  // The second call reads into a buffer of exactly the size the first one reported.
  std::vector<uint8_t> data(size);
  if (reg::QueryValue(key, valueName, nullptr, data, size) != reg::kSuccess) {
    return std::nullopt;
  }
  // Going through c_str() cuts the text at the first NUL, so a stored terminator does not count:
  // the four bytes of "1.0" with its NUL come back as three characters.
  return std::string(data.begin(), data.end()).c_str();
}

// Any failure to open the key for reading counts as absence, not just a missing key.
bool KeyExists(const std::string& keyName) {
  reg::RegistryKey key;
  return reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), keyName, reg::Access::Read, key) ==
         reg::kSuccess;
}

// Asks the dynamic loader which loaded file holds DllRegisterServer, then resolves links and
// relative parts, so the expected entries are compared with a canonical absolute path.
std::string LibraryPath() {
  Dl_info info{};
  EXPECT_NE(::dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info), 0);
  return std::filesystem::canonical(info.dli_fname).string();
}

// Each test gets a new fixture and with it a folder of its own for the registry. m_registry must
// stay declared after m_dir: its initializer reads the folder's path, and members are destroyed in
// reverse, so the variable's guard goes before the folder does.
class ControlRegistration : public ::testing::Test {
 protected:
  kz4test::TempDir m_dir;
  kz4test::ScopedEnv m_registry{"KZ4_REGISTRY_DIR", m_dir.path().string()};
};

TEST_F(ControlRegistration, RegisterWritesBothClassesAndUnregisterRemovesThem) {
  ASSERT_EQ(DllRegisterServer(), dsp::S_OK);
  const std::string path = LibraryPath();
  // An empty value name stands for the key's default value.
  struct Row {
    std::string key;
    std::string value;
    std::string expected;
  };
  const std::string xades = "CLSID\\{330288CB-4EEC-4C6A-B001-BD4FD0356E91}";
  const std::string xmldsig = "CLSID\\{715B777F-3005-4C9C-8B7F-99C3C24D5704}";
  const Row rows[] = {
      {"KZ4ActiveX.KZ4XADES.0.3", "", "KZ4XADES Object"},
      {"KZ4ActiveX.KZ4XADES.0.3\\CLSID", "", "{330288CB-4EEC-4C6A-B001-BD4FD0356E91}"},
      {"KZ4ActiveX.KZ4XADES", "", "KZ4XADES Object"},
      {"KZ4ActiveX.KZ4XADES\\CurVer", "", "KZ4ActiveX.KZ4XADES.0.3"},
      {"KZ4ActiveX.KZ4XADES\\CLSID", "", "{330288CB-4EEC-4C6A-B001-BD4FD0356E91}"},
      {xades, "", "KZ4XADES Object"},
      {xades, "AppID", ""},
      {xades + "\\ProgID", "", "KZ4ActiveX.KZ4XADES.0.3"},
      {xades + "\\VersionIndependentProgID", "", "KZ4ActiveX.KZ4XADES"},
      {xades + "\\InprocServer32", "", path},
      {xades + "\\InprocServer32", "ThreadingModel", "apartment"},
      {xades + "\\ToolboxBitmap32", "", path + ", 1"},
      {xades + "\\MiscStatus", "", "0"},
      {xades + "\\MiscStatus\\1", "", "131473"},
      {xades + "\\TypeLib", "", "{A1BD4528-AFB4-4B08-BAB4-934B0AD81DDC}"},
      {xades + "\\Version", "", "1.0"},
      {"KZ4ActiveX.KZ4XMLDSIG.1", "", "KZ4XMLDSIG Object"},
      {"KZ4ActiveX.KZ4XMLDSIG\\CurVer", "", "KZ4ActiveX.KZ4XMLDSIG.1"},
      {xmldsig + "\\InprocServer32", "", path},
      {xmldsig + "\\ProgID", "", "KZ4ActiveX.KZ4XMLDSIG.1"},
      {"TypeLib\\{A1BD4528-AFB4-4B08-BAB4-934B0AD81DDC}\\1.0", "",
       "KZ4ActiveX 0.1 - Kontrolka do obslugi XMLDSig i XAdES"},
      {"TypeLib\\{A1BD4528-AFB4-4B08-BAB4-934B0AD81DDC}\\1.0\\0\\win32", "", path},
      {"Interface\\{47819123-24D4-430C-9328-6FB827EF8A80}", "", "IKZ4XADES"},
      {"Interface\\{47819123-24D4-430C-9328-6FB827EF8A80}\\TypeLib", "", "{A1BD4528-AFB4-4B08-BAB4-934B0AD81DDC}"},
      {"Interface\\{47819123-24D4-430C-9328-6FB827EF8A80}\\TypeLib", "Version", "1.0"},
      {"Interface\\{19D05750-4150-492B-8283-E124DE7D5F45}", "", "IKZ4XMLDSIG"},
      {xmldsig + "\\Version", "", "1.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key + " " + row.value);
    // A missing key or value gives nullopt, which equals no string, so rows that expect "" still
    // require the value to exist.
    EXPECT_EQ(ReadText(row.key, row.value), row.expected);
  }
  // This key is only checked for existence, as no row reads a value from it.
  EXPECT_TRUE(KeyExists(xades + "\\Control"));

  ASSERT_EQ(DllUnregisterServer(), dsp::S_OK);
  // These are the top keys above the subkeys read earlier; xades, for example, stands for its
  // ProgID and InprocServer32 too.
  for (const std::string& key : {std::string("KZ4ActiveX.KZ4XADES.0.3"), std::string("KZ4ActiveX.KZ4XADES"), xades,
                                 xmldsig, std::string("KZ4ActiveX.KZ4XMLDSIG"),
                                 std::string("TypeLib\\{A1BD4528-AFB4-4B08-BAB4-934B0AD81DDC}"),
                                 std::string("Interface\\{47819123-24D4-430C-9328-6FB827EF8A80}"),
                                 std::string("Interface\\{19D05750-4150-492B-8283-E124DE7D5F45}")}) {
    EXPECT_FALSE(KeyExists(key)) << key;
  }
  // The parent that other classes share must survive; only the library's own keys below it may go.
  EXPECT_TRUE(KeyExists("CLSID"));
}

TEST_F(ControlRegistration, RegisteringAgainReplacesTheClassKeyWhole) {
  const std::string xades = "CLSID\\{330288CB-4EEC-4C6A-B001-BD4FD0356E91}";
  reg::RegistryKey stale;
  // Plants a subkey that registration does not write, so that its fate shows whether old content
  // is kept.
  ASSERT_EQ(reg::CreateKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), xades + "\\Stale", stale), reg::kSuccess);
  ASSERT_EQ(DllRegisterServer(), dsp::S_OK);
  EXPECT_FALSE(KeyExists(xades + "\\Stale"));
  // Without this check, a registration that only deleted the old key would pass as well.
  EXPECT_EQ(ReadText(xades + "\\Version"), "1.0");
}

}  // namespace
