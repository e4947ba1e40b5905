/*
 * Classifies a document by its extension and finds the programs that convert and rasterise it.
 * Both tools pass the same check, IsProgram, whether a setting named them or the search on PATH
 * found them. FindConverterTools gives both or nothing, so a caller does not have to handle half a
 * pair.
 */
#include "DocumentKinds.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "LibrarySettings.h"

namespace kz4::print {
namespace {

namespace fs = std::filesystem;

bool IsProgram(const fs::path& path) {
  std::error_code error;
  return path.is_absolute() && fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The program of that name in the first folder of PATH that holds one; empty when none does.
fs::path OnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to the two usual folders; one set to empty finds nothing.
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    // Empty entries are skipped: "/opt/bin::/bin" searches two folders.
    if (!folder.empty()) {
      const fs::path candidate = fs::path(folder) / name;
      if (IsProgram(candidate)) {
        return candidate;
      }
    }
    // The last folder needs its own case, as npos + 1 wraps to 0 and would start the list again
    // without end.
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
  }
  return {};
}

}  // namespace

DocumentKind KindOfExtension(const QString& extension) {
  const QString upper = extension.toUpper();
  if (upper == QLatin1String(".TXT")) {
    return DocumentKind::Text;
  }
  if (upper == QLatin1String(".DOC") || upper == QLatin1String(".DOCX") ||
      upper == QLatin1String(".DOCM") || upper == QLatin1String(".RTF")) {
    return DocumentKind::WordProcessor;
  }
  return DocumentKind::Other;
}

std::optional<ConverterTools> FindConverterTools() {
  ConverterTools tools;
  if (const std::optional<std::string> named = kz4::settings::Lookup("KZ4_DOCUMENT_CONVERTER")) {
    // A setting that names no program leaves the path empty, with no fallback to PATH.
    tools.converter = IsProgram(*named) ? fs::path(*named) : fs::path();
  } else {
    tools.converter = OnPath("soffice");
  }
  tools.rasteriser = OnPath("pdftoppm");
  if (tools.converter.empty() || tools.rasteriser.empty()) {
    return std::nullopt;
  }
  return tools;
}

}  // namespace kz4::print
