/*
 * Points the environment and the program-wide values at subfolders of one temporary folder, which
 * the path accessors derive from root() and the two byte helpers fill and read back for tests.
 */
#include "FrameFolders.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <QByteArray>

#include "ProgramValues.h"
#include "FileUtilities.h"
#include "Utf.h"

namespace frametest {

FrameFolders::FrameFolders() {
  // Written through Qt's lock: in the window tests Qt Test's watchdog thread reads the
  // environment at every test function.
  qputenv("HOME", QByteArray((root() / "home").c_str()));
  qputenv("XDG_DATA_HOME", QByteArray((root() / "xdg-data").c_str()));
  qputenv("XDG_DOCUMENTS_DIR", QByteArray((root() / "documents").c_str()));
  qputenv("XDG_CONFIG_HOME", QByteArray((root() / "xdg-config").c_str()));
  // No session bus: the time-stamp passwords go to the private file.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  // Only the program folder is made here; the environment and g_szProgramDir are in place before
  // InitUserFolders runs.
  std::filesystem::create_directories(program());
  g_szProgramDir = kz4::text::ToUtf16(program().string());
  InitUserFolders();
  // Set after InitUserFolders, so logging is off and the language is 0 whatever that call leaves.
  g_szLogFileName.clear();
  g_bLogEnabled = 0;
  g_nLanguage = 0;
}

FrameFolders::~FrameFolders() {
  // Runs before m_temp is destroyed; the environment variables keep their values.
  g_bLogEnabled = 0;
  g_szLogFileName.clear();
  g_szDataDir.clear();
  g_szDocumentsDir.clear();
  g_szProgramDir.clear();
}

// "xdg-data" must match what the constructor puts into XDG_DATA_HOME.
std::filesystem::path FrameFolders::data() const { return root() / "xdg-data" / "Korvandel"; }
std::filesystem::path FrameFolders::settings() const { return data() / "korvandelData"; }
std::filesystem::path FrameFolders::documents() const { return root() / "documents"; }
std::filesystem::path FrameFolders::program() const { return root() / "program"; }

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // An existing file is replaced, not appended to.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An unopened stream equals the end iterator at once, so a missing file reads like an empty one.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace frametest
