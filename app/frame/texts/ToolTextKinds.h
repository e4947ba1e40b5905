// The texts of the suite's tools that are not screens of the main program: the installation
// checker's window and korvandel-certs. text.dat keeps them in a section after its eight language
// blocks: for each language in block order, one string per entry of every tool kind, kinds in
// the order below. The section is shorter than a language block, so the main program's loader
// (LanguageBlockReader.h), which keeps only complete blocks, never takes it for a language.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "ScreenTextKinds.h"

namespace kz4::texts {

enum class ToolTextKind {
  InstallChecker,
  CertsTool,
};

struct ToolTextKindInfo {
  ToolTextKind kind;
  std::string_view name;  // as the text source names the kind
  int entries;
  int first;  // entry j is string first + j of a language's part of the section
};

// Strings of one language's part of the section: the entries of every tool kind.
inline constexpr int kToolStringsPerLanguage = 69 + 62;
static_assert(kToolStringsPerLanguage * kLanguageCount < kStringsPerBlock,
              "the tools' section must stay shorter than a language block");

// All tool kinds in section order.
std::span<const ToolTextKindInfo> ToolTextKinds();
const ToolTextKindInfo& ToolKindInfo(ToolTextKind kind);
std::optional<ToolTextKind> ToolKindByName(std::string_view name);

}  // namespace kz4::texts
