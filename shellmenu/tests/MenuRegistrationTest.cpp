// Registration of the menu handler in a temporary registry: the entries written, the check the
// module makes, and unregistration (which keeps what is not ours and answers 2 when our keys
// were already gone).
#include <gtest/gtest.h>

#include "MenuRegistration.h"
#include "MenuTestSupport.h"
#include "RegistryKey.h"

namespace {

namespace reg = kz4::registry;

// The text of a value below HKCR; "<missing>" when the key or value is not there.
std::string Text(const std::string& key, const std::string& name = "") {
  reg::RegistryKey opened;
  if (reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), key, reg::Access::Read, opened) != reg::kSuccess) {
    return "<missing>";
  }
  // Room enough for the texts these tests compare.
  std::vector<uint8_t> data(1024);
  size_t size = 0;
  // The type is not asked for. A size of 0 is answered as missing, because the line below takes
  // one byte off the size.
  if (reg::QueryValue(opened, name, nullptr, data, size) != reg::kSuccess || size == 0) {
    return "<missing>";
  }
  // The stored size includes the closing zero, which is left out: "Apartment" is held as 10 bytes
  // and answered as 9 characters.
  return std::string(data.begin(), data.begin() + static_cast<long>(size) - 1);
}

// Any failure to open the key counts as absent, not only a missing key.
bool Exists(const std::string& key) {
  reg::RegistryKey opened;
  return reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), key, reg::Access::Read, opened) == reg::kSuccess;
}

TEST(MenuRegistrationTest, EntriesWritten) {
  menutest::TemporaryRegistry registry;
  // The temporary root starts without a handler key, so a registration on the machine itself does
  // not show here.
  EXPECT_FALSE(IsMenuHandlerRegistered());
  ASSERT_EQ(RegisterMenuHandler("/usr/lib/menu/libkorvandel-menu.so"), S_OK);
  EXPECT_TRUE(IsMenuHandlerRegistered());
  const std::string classKey = "CLSID\\{7E41911F-AAAA-1110-A532-07144B9E30B5}";
  // The class and type library identifiers differ only in the last digit of their first group, F
  // against 1, and are easily confused in the table below.
  const std::string typeLib = "TypeLib\\{7E419111-AAAA-1110-A532-07144B9E30B5}\\1.0";
  const struct {
    std::string key;
    std::string name;
    // The module path is stored as it was passed, both for the class and for the type library.
    // HELPDIR holds only its folder, "/usr/lib/menu".
    std::string text;
  } cases[] = {
      {"*\\shellex\\ContextMenuHandlers\\Korvandel", "", "{7E41911F-AAAA-1110-A532-07144B9E30B5}"},
      {"directory\\shellex\\ContextMenuHandlers\\Korvandel", "", "{7E41911F-AAAA-1110-A532-07144B9E30B5}"},
      {"drive\\shellex\\ContextMenuHandlers\\Korvandel", "", "{7E41911F-AAAA-1110-A532-07144B9E30B5}"},
      {"KorvandelMenu.CopyPathContextMenu.1", "", "KorvandelContextMenu Class"},
      {"KorvandelMenu.CopyPathContextMenu.1\\CLSID", "", "{7E41911F-AAAA-1110-A532-07144B9E30B5}"},
      {"KorvandelMenu.CopyPathContextMenu", "", "KorvandelContextMenu Class"},
      {"KorvandelMenu.CopyPathContextMenu\\CLSID", "", "{7E41911F-AAAA-1110-A532-07144B9E30B5}"},
      {"KorvandelMenu.CopyPathContextMenu\\CurVer", "", "KorvandelMenu.CopyPathContextMenu.1"},
      {classKey, "", "KorvandelContextMenu Class"},
      {classKey + "\\ProgID", "", "KorvandelMenu.CopyPathContextMenu.1"},
      {classKey + "\\VersionIndependentProgID", "", "KorvandelMenu.CopyPathContextMenu"},
      {classKey + "\\InprocServer32", "", "/usr/lib/menu/libkorvandel-menu.so"},
      {classKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {classKey + "\\TypeLib", "", "{7E419111-AAAA-1110-A532-07144B9E30B5}"},
      {typeLib, "", "KorvandelContextMenu 1.0 Type Library"},
      {typeLib + "\\0\\win32", "", "/usr/lib/menu/libkorvandel-menu.so"},
      {typeLib + "\\HELPDIR", "", "/usr/lib/menu"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.key + " " + row.name);
    EXPECT_EQ(Text(row.key, row.name), row.text);
  }
  // The class key is written afresh: what an earlier registration left in it goes.
  reg::RegistryKey stale;
  // A subkey that registration does not write itself. Merely overwriting the known values would
  // leave it in place.
  ASSERT_EQ(reg::CreateKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), classKey + "\\Stale", stale), reg::kSuccess);
  // Registering again without unregistering first is allowed, and the new module path replaces the
  // old one.
  ASSERT_EQ(RegisterMenuHandler("/usr/lib/menu/libkorvandel-menu-de.so"), S_OK);
  EXPECT_FALSE(Exists(classKey + "\\Stale"));
  EXPECT_EQ(Text(classKey + "\\InprocServer32"), "/usr/lib/menu/libkorvandel-menu-de.so");
}

TEST(MenuRegistrationTest, UnregistrationKeepsWhatIsNotOurs) {
  menutest::TemporaryRegistry registry;
  ASSERT_EQ(RegisterMenuHandler("/m/libkorvandel-menu.so"), S_OK);
  // Another program's handler and the shared parent's own default value.
  reg::RegistryKey parent;
  // Registration has already made this key on the way to its own, so CreateKey opens the existing
  // one and still answers success.
  ASSERT_EQ(reg::CreateKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), "*\\shellex\\ContextMenuHandlers", parent),
            reg::kSuccess);
  ASSERT_EQ(reg::SetStringValue(parent, "", "{11111111-2222-3333-4444-555555555555}"), reg::kSuccess);
  reg::RegistryKey other;
  ASSERT_EQ(reg::CreateKey(parent, "Other", other), reg::kSuccess);
  // A neighbour below CLSID, to show that only our class key is removed and not the parent with
  // everything in it.
  ASSERT_EQ(reg::CreateKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), "CLSID\\{OTHER}", other), reg::kSuccess);

  EXPECT_EQ(UnregisterMenuHandler(), S_OK);
  EXPECT_FALSE(IsMenuHandlerRegistered());
  // These are the top keys of what registration wrote. For the type library that is the
  // identifier's key, above "1.0", so no empty shell may remain.
  for (const char* gone : {"*\\shellex\\ContextMenuHandlers\\Korvandel", "directory\\shellex\\ContextMenuHandlers\\Korvandel",
                           "drive\\shellex\\ContextMenuHandlers\\Korvandel", "KorvandelMenu.CopyPathContextMenu.1",
                           "KorvandelMenu.CopyPathContextMenu", "CLSID\\{7E41911F-AAAA-1110-A532-07144B9E30B5}",
                           "TypeLib\\{7E419111-AAAA-1110-A532-07144B9E30B5}"}) {
    EXPECT_FALSE(Exists(gone)) << gone;
  }
  // The parent's default value was set by someone else and survives, although our subkey below it
  // was deleted.
  EXPECT_EQ(Text("*\\shellex\\ContextMenuHandlers"), "{11111111-2222-3333-4444-555555555555}");
  EXPECT_TRUE(Exists("*\\shellex\\ContextMenuHandlers\\Other"));
  EXPECT_TRUE(Exists("CLSID\\{OTHER}"));
  // Our keys already gone: the not-found number of the last deletion, which is no failure.
  EXPECT_EQ(UnregisterMenuHandler(), 2);
}

TEST(MenuRegistrationTest, HandlerKeyNamingAnotherClassIsNotOurs) {
  menutest::TemporaryRegistry registry;
  reg::RegistryKey key;
  ASSERT_EQ(reg::CreateKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), "*\\shellex\\ContextMenuHandlers\\Korvandel", key),
            reg::kSuccess);
  // The right identifier with one more character: the check has to compare the whole text, since a
  // comparison of the beginning would accept it.
  ASSERT_EQ(reg::SetStringValue(key, "", "{7E41911F-AAAA-1110-A532-07144B9E30B5}x"), reg::kSuccess);
  EXPECT_FALSE(IsMenuHandlerRegistered());
  // The exact identifier in this one key is enough. The directory, drive and class keys do not
  // exist here, and the handler still counts as registered.
  ASSERT_EQ(reg::SetStringValue(key, "", "{7E41911F-AAAA-1110-A532-07144B9E30B5}"), reg::kSuccess);
  EXPECT_TRUE(IsMenuHandlerRegistered());
}

}  // namespace
