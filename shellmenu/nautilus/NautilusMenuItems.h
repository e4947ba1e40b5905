// The handler's menu built as Nautilus menu items: the submenu item holding the signing items and
// the verify item, in the order of their positions. Activating an item makes the verb query the
// file manager makes (UTF-16 first, then ANSI) and invokes that item.
#pragma once

#include <glib.h>

#include <memory>
#include <utility>
#include <vector>

#include "ContextMenu.h"

struct MenuSession;
typedef struct _NautilusMenuItem NautilusMenuItem;

class NautilusMenuItems final : public ContextMenu {
 public:
  NautilusMenuItems(std::shared_ptr<MenuSession> session, unsigned firstCommand)
      : m_session(std::move(session)), m_firstCommand(firstCommand) {}
  ~NautilusMenuItems() override;

  void InsertSubmenu(unsigned position, std::string_view title, const std::vector<MenuCommand>& commands,
                     std::string_view iconName) override;
  void InsertCommand(unsigned position, const MenuCommand& command, std::string_view iconName) override;

  // The top-level items, in position order; the caller owns the list and its items.
  GList* TakeItems();

 private:
  NautilusMenuItem* MakeCommandItem(const MenuCommand& command, std::string_view iconName);

  std::shared_ptr<MenuSession> m_session;
  unsigned m_firstCommand;
  std::vector<std::pair<unsigned, NautilusMenuItem*>> m_items;
};
