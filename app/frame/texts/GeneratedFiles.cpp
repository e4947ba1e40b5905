/*
 * Reads the text source and writes generated files for the build steps. Errors come back as false
 * plus a message that starts with the path concerned. Output goes to a ".part" file first and
 * takes its final name only once complete.
 */
#include "GeneratedFiles.h"

#include <fstream>
#include <sstream>

namespace kz4::texts {

bool ReadTextSourceFile(const std::filesystem::path& path, TextSource& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  if (in.is_open()) {
    content << in.rdbuf();
  }
  if (!in.is_open() || in.bad()) {
    error = path.string() + ": cannot be read";
    return false;
  }
  if (!TextSource::Read(content.str(), out, error)) {
    error = path.string() + ": " + error;
    return false;
  }
  return true;
}

bool WriteGeneratedFile(const std::filesystem::path& output, std::string_view bytes, std::string& error) {
  std::filesystem::path temporary = output;
  temporary += ".part";
  {
    // The inner block closes the stream before the rename, which Windows can refuse for an open
    // file.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out write errors that buffering would hide until after this check.
    if (!out.flush()) {
      error = temporary.string() + ": cannot be written";
      return false;
    }
  }
  std::error_code renamed;
  std::filesystem::rename(temporary, output, renamed);
  if (renamed) {
    error = output.string() + ": " + renamed.message();
    return false;
  }
  return true;
}

}  // namespace kz4::texts
