// The built menu module loaded as Nautilus loads an extension (a type module whose loading calls
// the module's initialisation, then an object of each listed type), asked for the items of
// stand-in file objects: labels and submenu in the language of the locale (LANG), the entries
// only for a registered handler, and an activated item starting the program (a recorder standing
// in for it).
#include <gmodule.h>
#include <gtest/gtest.h>
#include <nautilus-extension.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "MenuTestSupport.h"
#include "RunProcess.h"

namespace {

namespace fs = std::filesystem;

// ---- A file object as Nautilus hands one to a menu provider: only its location matters here.
struct StandInFile {
  GObject parent;
  GFile* location;
};
struct StandInFileClass {
  GObjectClass parent;
};

GFile* StandInLocation(NautilusFileInfo* info) {
  return G_FILE(g_object_ref(reinterpret_cast<StandInFile*>(info)->location));
}

void StandInFinalize(GObject* object) {
  g_object_unref(reinterpret_cast<StandInFile*>(object)->location);
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

GType StandInFileType() {
  static GType type = [] {
    const GTypeInfo info = {sizeof(StandInFileClass),
                            nullptr,
                            nullptr,
                            [](gpointer klass, gpointer) { G_OBJECT_CLASS(klass)->finalize = StandInFinalize; },
                            nullptr,
                            nullptr,
                            sizeof(StandInFile),
                            0,
                            nullptr,
                            nullptr};
    const GType made = g_type_register_static(G_TYPE_OBJECT, "KorvandelTestFileInfo", &info, GTypeFlags(0));
    const GInterfaceInfo fileInfo = {
        [](gpointer iface, gpointer) { static_cast<NautilusFileInfoInterface*>(iface)->get_location = StandInLocation; },
        nullptr, nullptr};
    g_type_add_interface_static(made, NAUTILUS_TYPE_FILE_INFO, &fileInfo);
    return made;
  }();
  return type;
}

GObject* StandInFor(GFile* location) {
  auto* file = static_cast<StandInFile*>(g_object_new(StandInFileType(), nullptr));
  file->location = location;
  return G_OBJECT(file);
}

// ---- A type module that loads one extension module as Nautilus does.
struct HarnessModule {
  GTypeModule parent;
  GModule* library;
  const char* path;
};
struct HarnessModuleClass {
  GTypeModuleClass parent;
};

gboolean HarnessLoad(GTypeModule* module) {
  auto* harness = reinterpret_cast<HarnessModule*>(module);
  harness->library = g_module_open(harness->path, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
  gpointer initialize = nullptr;
  if (harness->library == nullptr || !g_module_symbol(harness->library, "nautilus_module_initialize", &initialize)) {
    return FALSE;
  }
  reinterpret_cast<void (*)(GTypeModule*)>(initialize)(module);
  return TRUE;
}

GType HarnessModuleType() {
  static GType type = [] {
    const GTypeInfo info = {sizeof(HarnessModuleClass),
                            nullptr,
                            nullptr,
                            [](gpointer klass, gpointer) {
                              G_TYPE_MODULE_CLASS(klass)->load = HarnessLoad;
                              G_TYPE_MODULE_CLASS(klass)->unload = [](GTypeModule*) {};
                            },
                            nullptr,
                            nullptr,
                            sizeof(HarnessModule),
                            0,
                            nullptr,
                            nullptr};
    return g_type_register_static(G_TYPE_TYPE_MODULE, "KorvandelTestHarnessModule", &info, GTypeFlags(0));
  }();
  return type;
}

// The type module of an extension file, loaded once for the process as Nautilus loads each of
// its extensions: a second type module for the same file would register its provider type again,
// which GLib refuses. Null when the file does not load.
HarnessModule* LoadedModule(const char* path) {
  static std::map<std::string, HarnessModule*> loaded;
  const auto known = loaded.find(path);
  if (known != loaded.end()) {
    return known->second;
  }
  auto* module = static_cast<HarnessModule*>(g_object_new(HarnessModuleType(), nullptr));
  module->path = path;
  if (!g_type_module_use(G_TYPE_MODULE(module))) {
    return nullptr;  // a type module is never finalized; this one stays unused
  }
  loaded.emplace(path, module);
  return module;
}

// ---- What a menu item shows.
struct ShownItem {
  std::string label;
  std::string icon;
  std::vector<std::string> submenu;
};

std::string TakeString(gchar* text) {
  std::string copy = text != nullptr ? text : "";
  g_free(text);
  return copy;
}

ShownItem Show(NautilusMenuItem* item) {
  gchar* label = nullptr;
  gchar* icon = nullptr;
  NautilusMenu* menu = nullptr;
  g_object_get(item, "label", &label, "icon", &icon, "menu", &menu, nullptr);
  ShownItem shown{TakeString(label), TakeString(icon), {}};
  if (menu != nullptr) {
    GList* children = nautilus_menu_get_items(menu);
    for (GList* node = children; node != nullptr; node = node->next) {
      shown.submenu.push_back(Show(NAUTILUS_MENU_ITEM(node->data)).label);
    }
    nautilus_menu_item_list_free(children);
    g_object_unref(menu);
  }
  return shown;
}

// The desktop's locale as the file manager's environment gives it, and the menu it must show.
struct LanguageCase {
  const char* lang;  // LANG; LANGUAGE, LC_ALL and LC_MESSAGES are unset
  std::string title;
  std::vector<std::string> items;
  std::string verify;
};

const LanguageCase kLanguages[] = {
    {"pl_PL.UTF-8", "Korvandel - złóż podpis",
     {"Dowolny plik", "Umowa / faktura", "Deklaracja skarbowa", "Decyzja urzędowa", "Akt normatywny"},
     "Korvandel - weryfikuj podpis"},
    {"en_US.UTF-8", "Korvandel - Sign",
     {"Any file", "Contract / invoice", "Tax declaration", "Official decision", "Normative act"},
     "Korvandel - Verify"},
    {"ru_RU.UTF-8", "Korvandel - подписать",
     {"Любой файл", "Договор / счёт", "Налоговая декларация", "Официальное решение", "Нормативный акт"},
     "Korvandel - проверить подпись"},
    {"de_DE.UTF-8", "Korvandel - Unterschreibe",
     {"Beliebige Datei", "Vertrag / Rechnung", "Steuererklärung", "Behördlicher Bescheid", "Rechtsnorm"},
     "Korvandel - Verifizieren"},
    // A language the program does not speak: English.
    {"ja_JP.UTF-8", "Korvandel - Sign",
     {"Any file", "Contract / invoice", "Tax declaration", "Official decision", "Normative act"},
     "Korvandel - Verify"},
};

void PrintTo(const LanguageCase& language, std::ostream* out) { *out << language.lang; }

class NautilusModuleTest : public ::testing::TestWithParam<LanguageCase> {
 protected:
  void SetUp() override {
    m_installed = m_registry.folder() / "program";
    fs::create_directories(m_installed);
    fs::copy_file(KZ4_ARGV_RECORDER, m_installed / "Korvandel");
    ASSERT_EQ(kz4test::RunProcess({KZ4_REGSVR, "--install-directory", m_installed.string()}).exitCode, 0);
    const kz4test::ProcessResult registered = kz4test::RunProcess({KZ4_REGSVR, KZ4_MENU_MODULE});
    ASSERT_EQ(registered.exitCode, 0) << registered.err;
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) {
      ::unsetenv(variable);
    }
    ::setenv("LANG", GetParam().lang, 1);

    HarnessModule* module = LoadedModule(KZ4_MENU_MODULE);
    ASSERT_NE(module, nullptr);
    gpointer listTypes = nullptr;
    ASSERT_TRUE(g_module_symbol(module->library, "nautilus_module_list_types", &listTypes));
    const GType* types = nullptr;
    int count = 0;
    reinterpret_cast<void (*)(const GType**, int*)>(listTypes)(&types, &count);
    ASSERT_EQ(count, 1);
    m_provider = G_OBJECT(g_object_new(types[0], nullptr));
    ASSERT_TRUE(NAUTILUS_IS_MENU_PROVIDER(m_provider));
  }

  void TearDown() override {
    if (m_provider != nullptr) {
      g_object_unref(m_provider);
    }
  }

  std::string File(const std::string& name) {
    const fs::path path = m_registry.folder() / "files" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "content";
    return path.string();
  }

  // The provider's items for the locations; the caller frees the list.
  GList* ItemsFor(const std::vector<GFile*>& locations) {
    GList* files = nullptr;
    for (GFile* location : locations) {
      files = g_list_append(files, StandInFor(location));
    }
    GList* items = nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(m_provider), files);
    g_list_free_full(files, g_object_unref);
    return items;
  }
  GList* ItemsFor(const std::string& path) { return ItemsFor({g_file_new_for_path(path.c_str())}); }

  // Activates the item and answers the arguments the program was started with.
  std::string StartedBy(NautilusMenuItem* item) {
    const fs::path record = m_installed / "started.txt";
    fs::remove(record);
    nautilus_menu_item_activate(item);
    if (!menutest::WaitForFile(record)) {
      return "<nothing started>";
    }
    return menutest::ReadText(record);
  }

  menutest::TemporaryRegistry m_registry;
  fs::path m_installed;
  GObject* m_provider = nullptr;
};

TEST_P(NautilusModuleTest, ItemsOfASignatureFileAndTheirStarts) {
  const LanguageCase& language = GetParam();
  const std::string path = File("umowa z dnia 1.xades");
  GList* items = ItemsFor(path);
  ASSERT_EQ(g_list_length(items), 2u);
  const ShownItem submenu = Show(NAUTILUS_MENU_ITEM(items->data));
  EXPECT_EQ(submenu.label, language.title);
  EXPECT_EQ(submenu.icon, "korvandel");
  EXPECT_EQ(submenu.submenu, language.items);
  const ShownItem verify = Show(NAUTILUS_MENU_ITEM(items->next->data));
  EXPECT_EQ(verify.label, language.verify);
  EXPECT_EQ(verify.icon, "korvandel");
  EXPECT_TRUE(verify.submenu.empty());

  // The path and the start mode are two arguments, so the name is never split.
  const std::string expectedStart = "3\n" + (m_installed / "Korvandel").string() + "\n";
  EXPECT_EQ(StartedBy(NAUTILUS_MENU_ITEM(items->next->data)), expectedStart + path + "\n6\n" + m_installed.string() + "\n");
  NautilusMenu* menu = nullptr;
  g_object_get(items->data, "menu", &menu, nullptr);
  GList* children = nautilus_menu_get_items(menu);
  for (unsigned offset = 0; offset < 5; ++offset) {
    SCOPED_TRACE(language.items[offset]);
    EXPECT_EQ(StartedBy(NAUTILUS_MENU_ITEM(g_list_nth_data(children, offset))),
              expectedStart + path + "\n" + std::to_string(offset + 1) + "\n" + m_installed.string() + "\n");
  }
  nautilus_menu_item_list_free(children);
  g_object_unref(menu);
  nautilus_menu_item_list_free(items);
}

TEST_P(NautilusModuleTest, SelectionsWithoutEntries) {
  GList* other = ItemsFor(File("notes.txt"));
  ASSERT_EQ(g_list_length(other), 1u);
  EXPECT_EQ(Show(NAUTILUS_MENU_ITEM(other->data)).submenu.size(), 5u);
  nautilus_menu_item_list_free(other);

  const fs::path folder = m_registry.folder() / "files" / "folder";
  fs::create_directories(folder);
  const struct {
    const char* name;
    std::vector<GFile*> locations;
  } cases[] = {
      {"two files", {g_file_new_for_path(File("a.xml").c_str()), g_file_new_for_path(File("b.xml").c_str())}},
      {"a folder", {g_file_new_for_path(folder.c_str())}},
      {"a file that is not local", {g_file_new_for_uri("sftp://127.0.0.1/tmp/a.xml")}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ItemsFor(row.locations), nullptr);
  }

  // Unregistered, the handler offers nothing; registered again, it offers its entries.
  ASSERT_EQ(kz4test::RunProcess({KZ4_REGSVR, "-u", KZ4_MENU_MODULE}).exitCode, 0);
  EXPECT_EQ(ItemsFor(File("c.xml")), nullptr);
  ASSERT_EQ(kz4test::RunProcess({KZ4_REGSVR, KZ4_MENU_MODULE}).exitCode, 0);
  GList* again = ItemsFor(File("c.xml"));
  EXPECT_EQ(g_list_length(again), 2u);
  nautilus_menu_item_list_free(again);
}

INSTANTIATE_TEST_SUITE_P(Languages, NautilusModuleTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                           return std::string(info.param.lang).substr(0, 5);
                         });

}  // namespace
