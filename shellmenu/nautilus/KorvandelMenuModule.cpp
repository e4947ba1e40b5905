// The Nautilus extension module: a menu provider whose file items come from the handler, one
// handler object per menu; and the registration entry points the installation calls.
#include <dlfcn.h>
#include <gio/gio.h>
// The header declares the module's entry points without C linkage for C++; they have it.
extern "C" {
#include <nautilus-extension.h>
}

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "MenuRegistration.h"
#include "MenuSession.h"
#include "MenuTexts.h"
#include "NautilusMenuItems.h"
#include "NautilusSelection.h"

#define KZ4_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The texts in the desktop's language, asked at every menu: GLib lists the locale names of the
// file manager's environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) in order of preference.
const MenuTexts& Texts() {
  std::vector<std::string> names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    names.emplace_back(*name);
  }
  return MenuTextsFor(MenuLanguageFromLocales(names));
}

// The started program is collected when it ends, so that the file manager keeps no zombie.
void CollectWhenEnded(pid_t pid) {
  g_child_watch_add(pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
}

GList* GetFileItems(NautilusMenuProvider*, GList* files) {
  // As the file manager on the handler's home platform, only a registered handler is asked.
  if (!IsMenuHandlerRegistered()) {
    return nullptr;
  }
  auto session = std::make_shared<MenuSession>(Texts(), CollectWhenEnded);
  const NautilusSelection selection(files);
  if (session->menu.Initialize(&selection) != S_OK) {
    return nullptr;
  }
  NautilusMenuItems items(session, 0);
  session->menu.QueryContextMenu(items, 0, 0);
  return items.TakeItems();
}

GType g_providerType = 0;

void InitProviderInterface(gpointer iface, gpointer) {
  static_cast<NautilusMenuProviderInterface*>(iface)->get_file_items = GetFileItems;
}

void RegisterProviderType(GTypeModule* module) {
  const GTypeInfo info = {sizeof(GObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr, sizeof(GObject), 0,
                          nullptr, nullptr};
  g_providerType =
      g_type_module_register_type(module, G_TYPE_OBJECT, "KorvandelMenuProvider", &info, GTypeFlags(0));
  const GInterfaceInfo provider = {InitProviderInterface, nullptr, nullptr};
  g_type_module_add_interface(module, g_providerType, NAUTILUS_TYPE_MENU_PROVIDER, &provider);
}

// This module's own file, as the registration records it.
std::string ModulePath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  char* resolved = ::realpath(info.dli_fname, nullptr);
  std::string path = resolved != nullptr ? resolved : info.dli_fname;
  std::free(resolved);
  return path;
}

}  // namespace

KZ4_EXPORT void nautilus_module_initialize(GTypeModule* module) { RegisterProviderType(module); }

KZ4_EXPORT void nautilus_module_shutdown() {}

KZ4_EXPORT void nautilus_module_list_types(const GType** types, int* count) {
  *types = &g_providerType;
  *count = 1;
}

KZ4_EXPORT HRESULT DllRegisterServer() { return RegisterMenuHandler(ModulePath()); }

KZ4_EXPORT HRESULT DllUnregisterServer() { return UnregisterMenuHandler(); }
