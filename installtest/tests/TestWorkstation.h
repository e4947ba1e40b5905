// A workstation in a temporary folder for the installation checker: its registry, system
// directory, two search-path folders and the shipped folder KZ4DLL with KZ4Test.ini listing the
// certificate-object library and a library that registers as the web control does. The
// settings point there while the object lives. Failures throw.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "TempDir.h"

namespace kz4::installtest::testing {

class TestWorkstation {
 public:
  TestWorkstation();

  // Sets a library setting (or removes it, with nothing) while the object lives.
  void SetSetting(const std::string& name, const std::optional<std::string>& value);

  // Folders, each ending with "/".
  std::string Root() const { return m_root.path().string() + "/"; }
  std::string SystemFolder() const { return Root() + "system/"; }
  std::string ShippedFolder() const { return Root() + "KZ4DLL/"; }
  std::string SearchFolder(int number) const { return Root() + "search" + std::to_string(number) + "/"; }

  // Writes KZ4Test.ini beside the shipped folder.
  void WriteIni(const std::string& text) const;
  // The ini of the two shipped libraries with their true digests.
  std::string StandardIni() const;
  // The shipped libraries' true digests by file name, as the program has them built in.
  std::optional<std::string> ShippedDigest(std::string_view fileName) const;

  // Registers a module through the registration tool; its exit code.
  int Register(const std::string& modulePath, bool unregister = false) const;

 private:
  kz4test::TempDir m_root;
  std::vector<std::unique_ptr<kz4test::ScopedEnv>> m_settings;
};

// The digest text of a file as sha1sum prints it, in upper case.
std::string Sha1sumText(const std::string& path);

}  // namespace kz4::installtest::testing
