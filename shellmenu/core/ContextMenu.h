// The file manager's menu as the handler fills it: a submenu of commands at a position, and a
// single command at a position. Each command carries the identifier the file manager hands back
// when the command is chosen.
#pragma once

#include <string_view>
#include <vector>

struct MenuCommand {
  unsigned id;
  std::string_view text;
};

class ContextMenu {
 public:
  virtual ~ContextMenu() = default;
  virtual void InsertSubmenu(unsigned position, std::string_view title, const std::vector<MenuCommand>& commands,
                             std::string_view iconName) = 0;
  virtual void InsertCommand(unsigned position, const MenuCommand& command, std::string_view iconName) = 0;
};
