#include "TextSource.h"

#include <charconv>
#include <optional>

#include "Utf.h"

namespace kz4::texts {
namespace {

constexpr size_t kLeadingColumns = 3;  // kind, entry, note
constexpr size_t kColumns = kLeadingColumns + 2 * kLanguageCount;

std::vector<std::string_view> SplitColumns(std::string_view line) {
  std::vector<std::string_view> columns;
  size_t start = 0;
  for (size_t tab = line.find('\t'); tab != std::string_view::npos; tab = line.find('\t', start)) {
    columns.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  columns.push_back(line.substr(start));
  return columns;
}

template <class Number>
std::optional<Number> ParseDecimal(std::string_view text) {
  Number number{};
  const char* end = text.data() + text.size();
  const auto [stop, status] = std::from_chars(text.data(), end, number);
  if (text.empty() || status != std::errc() || stop != end) {
    return std::nullopt;
  }
  return number;
}

bool IsShowableText(std::string_view text) {
  std::u16string wide;
  if (!text::Utf8ToUtf16(text, wide)) {
    return false;
  }
  for (const char16_t unit : wide) {
    if (unit < 0x20 || unit == 0x7F) {
      return false;
    }
  }
  return true;
}

// Rows are kept at the index of their kind's first entry plus their entry number.
size_t RowIndex(ScreenTextKind kind, int entry) {
  size_t index = 0;
  for (const ScreenTextKindInfo& info : ScreenTextKinds()) {
    if (info.kind == kind) {
      return index + static_cast<size_t>(entry);
    }
    index += static_cast<size_t>(info.entries);
  }
  return index;
}

bool ReadRow(std::string_view line, TextSourceRow& row, std::string& error) {
  const std::vector<std::string_view> columns = SplitColumns(line);
  if (columns.size() != kColumns) {
    error = "expected " + std::to_string(kColumns) + " tab-separated columns, found " +
            std::to_string(columns.size());
    return false;
  }
  const auto kind = KindByName(columns[0]);
  if (!kind) {
    error = "unknown kind \"" + std::string(columns[0]) + "\"";
    return false;
  }
  const auto entry = ParseDecimal<int>(columns[1]);
  if (!entry || *entry < 0 || *entry >= KindInfo(*kind).entries) {
    error = "no entry \"" + std::string(columns[1]) + "\" in kind " + std::string(columns[0]);
    return false;
  }
  row.kind = *kind;
  row.entry = *entry;
  row.note = columns[2];
  for (size_t language = 0; language < kLanguageCount; ++language) {
    const std::string_view value = columns[kLeadingColumns + 2 * language];
    const std::string_view text = columns[kLeadingColumns + 2 * language + 1];
    const auto number = value.empty() ? std::optional<int32_t>(0) : ParseDecimal<int32_t>(value);
    if (!number) {
      error = "value \"" + std::string(value) + "\" of language " + std::to_string(language) +
              " is not a 32-bit decimal number";
      return false;
    }
    if (!IsShowableText(text)) {
      error = "text of language " + std::to_string(language) +
              " is not UTF-8 or holds a control character";
      return false;
    }
    row.languages[language] = SourceText{*number, std::string(text)};
  }
  return true;
}

}  // namespace

bool TextSource::Read(std::string_view content, TextSource& out, std::string& error) {
  const size_t total = RowIndex(ScreenTextKind::CommonMessages,
                                KindInfo(ScreenTextKind::CommonMessages).entries);
  std::vector<std::optional<TextSourceRow>> rows(total);
  int lineNumber = 0;
  while (!content.empty()) {
    ++lineNumber;
    const size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    TextSourceRow row;
    std::string problem;
    if (!ReadRow(line, row, problem)) {
      error = "line " + std::to_string(lineNumber) + ": " + problem;
      return false;
    }
    std::optional<TextSourceRow>& slot = rows[RowIndex(row.kind, row.entry)];
    if (slot) {
      error = "line " + std::to_string(lineNumber) + ": a second row for " +
              std::string(KindInfo(row.kind).name) + " " + std::to_string(row.entry);
      return false;
    }
    slot = std::move(row);
  }
  out.m_rows.clear();
  for (const ScreenTextKindInfo& info : ScreenTextKinds()) {
    for (int entry = 0; entry < info.entries; ++entry) {
      std::optional<TextSourceRow>& slot = rows[RowIndex(info.kind, entry)];
      if (!slot) {
        error = "no row for " + std::string(info.name) + " " + std::to_string(entry);
        return false;
      }
      out.m_rows.push_back(std::move(*slot));
    }
  }
  return true;
}

const TextSourceRow& TextSource::Row(ScreenTextKind kind, int entry) const {
  return m_rows.at(RowIndex(kind, entry));
}

}  // namespace kz4::texts
