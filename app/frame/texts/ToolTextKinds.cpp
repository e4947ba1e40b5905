#include "ToolTextKinds.h"

#include <array>

namespace kz4::texts {
namespace {

using K = ToolTextKind;
constexpr std::array<ToolTextKindInfo, 2> kKinds = {{
    // The installation checker's window: captions, questions, log lines and the texts of its
    // errors, told by their codes (InstallErrorTexts.h).
    {K::InstallChecker, "InstallChecker", 69, 0},
    // korvandel-certs: its messages, its listing's labels and its usage.
    {K::CertsTool, "CertsTool", 62, 69},
}};

static_assert(kKinds.back().first + kKinds.back().entries == kToolStringsPerLanguage);

}  // namespace

std::span<const ToolTextKindInfo> ToolTextKinds() { return kKinds; }

const ToolTextKindInfo& ToolKindInfo(ToolTextKind kind) { return kKinds[static_cast<size_t>(kind)]; }

std::optional<ToolTextKind> ToolKindByName(std::string_view name) {
  for (const ToolTextKindInfo& info : kKinds) {
    if (info.name == name) {
      return info.kind;
    }
  }
  return std::nullopt;
}

}  // namespace kz4::texts
