/*
 * Builds Nautilus menu items from the handler's insert calls and routes their activation back to
 * the handler. The signal closure of a command item owns an Activation, whose session reference
 * keeps the handler alive after this builder is gone. Top-level items wait in m_items with one
 * reference each until TakeItems hands them over; the destructor releases those not taken.
 */
#include "NautilusMenuItems.h"

#include <nautilus-extension.h>

#include <algorithm>
#include <string>

#include "MenuSession.h"

namespace {

struct Activation {
  std::shared_ptr<MenuSession> session;
  unsigned commandOffset;
};

void OnActivate(NautilusMenuItem*, gpointer data) {
  const auto* activation = static_cast<const Activation*>(data);
  CCopyPathContextMenu& menu = activation->session->menu;
  // The query must come before InvokeCommand, which starts nothing while no command is recorded.
  // Offset 0 is recorded by the first request; offset 3 is refused there and recorded as command 4
  // by the second.
  if (menu.GetCommandString(activation->commandOffset, GCS_VERBW) != S_OK) {
    menu.GetCommandString(activation->commandOffset, GCS_VERBA);
  }
  menu.InvokeCommand({activation->commandOffset});
}

void FreeActivation(gpointer data, GClosure*) { delete static_cast<Activation*>(data); }

std::string ItemName(unsigned offset) { return "Korvandel::Command" + std::to_string(offset + 1); }

}  // namespace

NautilusMenuItems::~NautilusMenuItems() {
  for (auto& [position, item] : m_items) {
    g_object_unref(item);
  }
}

NautilusMenuItem* NautilusMenuItems::MakeCommandItem(const MenuCommand& command, std::string_view iconName) {
  // Undoes the base added to the identifiers: with base 10, identifier 15 gives offset 5 and the
  // name Korvandel::Command6.
  const unsigned offset = command.id - m_firstCommand;
  const std::string icon(iconName);
  NautilusMenuItem* item = nautilus_menu_item_new(ItemName(offset).c_str(), std::string(command.text).c_str(), nullptr,
                                                  icon.empty() ? nullptr : icon.c_str());
  g_signal_connect_data(item, "activate", G_CALLBACK(OnActivate), new Activation{m_session, offset}, FreeActivation,
                        GConnectFlags(0));
  return item;
}

void NautilusMenuItems::InsertSubmenu(unsigned position, std::string_view title,
                                      const std::vector<MenuCommand>& commands, std::string_view iconName) {
  NautilusMenuItem* item =
      nautilus_menu_item_new("Korvandel::Sign", std::string(title).c_str(), nullptr, std::string(iconName).c_str());
  NautilusMenu* submenu = nautilus_menu_new();
  for (const MenuCommand& command : commands) {
    NautilusMenuItem* child = MakeCommandItem(command, {});
    nautilus_menu_append_item(submenu, child);
    // The submenu holds its own reference, so the one from creation is dropped.
    g_object_unref(child);
  }
  nautilus_menu_item_set_submenu(item, submenu);
  g_object_unref(submenu);
  m_items.emplace_back(position, item);
}

void NautilusMenuItems::InsertCommand(unsigned position, const MenuCommand& command, std::string_view iconName) {
  m_items.emplace_back(position, MakeCommandItem(command, iconName));
}

GList* NautilusMenuItems::TakeItems() {
  std::stable_sort(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  GList* list = nullptr;
  for (auto& [position, item] : m_items) {
    list = g_list_append(list, item);
  }
  // The references now belong to the list; clearing keeps the destructor from releasing them
  // again.
  m_items.clear();
  return list;
}
