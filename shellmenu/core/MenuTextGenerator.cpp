// Build step: writes the menu's texts in every language of the program, taken from the program's
// text source, as a header. Usage: kz4_menu_text_generator SOURCE OUTPUT.
// The submenu's title and the verify item are the main window's entries 10 and 11; the five
// signing items are the simple signing page's document kinds, entries 7 to 11.
#include <cstdio>
#include <sstream>
#include <string>

#include "GeneratedFiles.h"

namespace {

using kz4::texts::TextSource;

constexpr int kTitleEntry = 10;
constexpr int kVerifyEntry = 11;
constexpr int kFirstKindEntry = 7;
constexpr int kKindCount = 5;
constexpr const char* kLanguageNames[] = {"Polish", "Russian", "English", "French",
                                          "German", "Bulgarian", "Italian", "Spanish"};

// A C++ string literal of the text; an empty text cannot label a menu item.
bool Literal(const std::string& text, std::string& out) {
  if (text.empty()) {
    return false;
  }
  out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  out += '"';
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT\n", argv[0]);
    return 2;
  }
  TextSource source;
  std::string error;
  if (!kz4::texts::ReadTextSourceFile(argv[1], source, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::ostringstream header;
  header << "// Generated from the program's text source by kz4_menu_text_generator: do not edit.\n"
            "#pragma once\n\n#include \"MenuTexts.h\"\n\n"
            "inline constexpr MenuTexts kGeneratedMenuTexts[] = {\n";
  for (int language = 0; language < kz4::texts::kLanguageCount; ++language) {
    const auto text = [&](ScreenTextKind kind, int entry, std::string& out) {
      if (Literal(source.Row(kind, entry).languages[static_cast<size_t>(language)].text, out)) {
        return true;
      }
      std::fprintf(stderr, "%s: no %s text for %d of %s\n", argv[1], kLanguageNames[language], entry,
                   kind == ScreenTextKind::MainWindow ? "MainWindow" : "PropertyEasy");
      return false;
    };
    std::string title;
    std::string verify;
    std::string items[kKindCount];
    bool complete = text(ScreenTextKind::MainWindow, kTitleEntry, title) &&
                    text(ScreenTextKind::MainWindow, kVerifyEntry, verify);
    for (int kind = 0; kind < kKindCount && complete; ++kind) {
      complete = text(ScreenTextKind::PropertyEasy, kFirstKindEntry + kind, items[kind]);
    }
    if (!complete) {
      return 1;
    }
    header << "    {" << title << ",\n     {" << items[0] << ", " << items[1] << ", " << items[2] << ", "
           << items[3] << ", " << items[4] << "},\n     " << verify << "},  // " << kLanguageNames[language]
           << "\n";
  }
  header << "};\n";

  if (!kz4::texts::WriteGeneratedFile(argv[2], header.str(), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
