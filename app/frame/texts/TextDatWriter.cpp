/*
 * Lays the texts out as one run of zero-ended strings: each language block position by position,
 * then the tools' texts language by language. Nothing in the output marks a position, so a reader
 * finds a string only by counting the ends before it. Each position must therefore give exactly
 * one string, even when it has no text.
 */
#include "TextDatWriter.h"

#include "Utf.h"

namespace kz4::texts {
namespace {

void AppendString(std::u16string_view text, std::vector<unsigned char>& out) {
  for (const char16_t unit : text) {
    // Low byte first: U+4100 becomes the bytes 00 41.
    out.push_back(static_cast<unsigned char>(unit & 0xFF));
    out.push_back(static_cast<unsigned char>(unit >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// The string at one position of a language block.
std::u16string BlockString(const TextSource& source, int language, int position) {
  const auto place = KindAtPosition(position);
  if (!place) {
    return {};
  }
  // Offsets count strings within a kind: with three fields per entry, offset 7 is entry 2 (7 / 3),
  // field 1 (7 % 3), its value.
  const SourceText& text =
      source.Row(place->kind, place->offset / kFieldsPerEntry).languages[static_cast<size_t>(language)];
  switch (place->offset % kFieldsPerEntry) {
    case 0:
      return text::ToUtf16(text.text);
    case 1:
      return text::ToUtf16(std::to_string(text.value));
    default:
      return {};
  }
}

}  // namespace

std::vector<unsigned char> BuildTextDat(const TextSource& source) {
  std::vector<unsigned char> out;
  for (int language = 0; language < kLanguageCount; ++language) {
    for (int position = 0; position < kStringsPerBlock; ++position) {
      AppendString(BlockString(source, language, position), out);
    }
  }
  // The tools' section, as written in the source (escapes included, as in the blocks).
  for (int language = 0; language < kLanguageCount; ++language) {
    for (const ToolTextKindInfo& info : ToolTextKinds()) {
      for (int entry = 0; entry < info.entries; ++entry) {
        AppendString(text::ToUtf16(source.ToolRow(info.kind, entry).languages[static_cast<size_t>(language)].text),
                     out);
      }
    }
  }
  return out;
}

}  // namespace kz4::texts
