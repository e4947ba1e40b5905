// Shared pieces of the menu tests: a registry in a temporary root with the installation key, a
// starter that records what it would start, a selection of given paths, and a menu that records
// what the handler inserts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ContextMenu.h"
#include "ProgramStarter.h"
#include "ScopedEnv.h"
#include "SelectionSource.h"
#include "TempDir.h"

namespace menutest {

// A registry root of its own for the test's life.
class TemporaryRegistry {
 public:
  TemporaryRegistry() : m_root("KZ4_REGISTRY_DIR", (m_folder.path() / "registry").string()) {}
  const std::filesystem::path& folder() const { return m_folder.path(); }
  // Writes the installation key's values, in this order.
  void WriteInstallValues(const std::vector<std::pair<std::string, std::string>>& values) const;

 private:
  kz4test::TempDir m_folder;
  kz4test::ScopedEnv m_root;
};

class RecordingStarter final : public ProgramStarter {
 public:
  bool Start(const ProgramStart& start) override {
    starts.push_back(start);
    return true;
  }
  std::vector<ProgramStart> starts;
};

class PathSelection final : public SelectionSource {
 public:
  explicit PathSelection(std::vector<std::string> paths, bool available = true)
      : m_paths(std::move(paths)), m_available(available) {}
  bool GetPaths(std::vector<std::string>& out) const override {
    out = m_paths;
    return m_available;
  }

 private:
  std::vector<std::string> m_paths;
  bool m_available;
};

struct InsertedEntry {
  unsigned position;
  std::string title;
  std::vector<std::pair<unsigned, std::string>> commands;  // a single command: one entry
  std::string icon;
  bool submenu;
};

class RecordingMenu final : public ContextMenu {
 public:
  void InsertSubmenu(unsigned position, std::string_view title, const std::vector<MenuCommand>& commands,
                     std::string_view iconName) override {
    InsertedEntry entry{position, std::string(title), {}, std::string(iconName), true};
    for (const MenuCommand& command : commands) {
      entry.commands.emplace_back(command.id, std::string(command.text));
    }
    entries.push_back(entry);
  }
  void InsertCommand(unsigned position, const MenuCommand& command, std::string_view iconName) override {
    entries.push_back({position, "", {{command.id, std::string(command.text)}}, std::string(iconName), false});
  }
  std::vector<InsertedEntry> entries;
};

// Waits until the file appears in its folder (a rename into it), at most the test deadline;
// false when it did not.
bool WaitForFile(const std::filesystem::path& file);

std::string ReadText(const std::filesystem::path& file);

}  // namespace menutest
