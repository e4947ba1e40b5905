/*
 * Parses the tab-separated source into one slot per expected row and looks rows up by kind and
 * entry. Each line is split, its kind and entry give a slot index, and its fields are checked
 * before the slot is filled. Screens and tools share one index range while reading, screens first,
 * and are divided into two lists at the end. Lookups rely on that same order, so the index
 * functions and the kind lists must agree.
 */
#include "TextSource.h"

#include <charconv>
#include <optional>

#include "Utf.h"

namespace kz4::texts {
namespace {

constexpr size_t kLeadingColumns = 3;  // kind, entry, note
// A value and a text for each of the eight languages: 3 + 2 * 8 = 19 columns.
constexpr size_t kColumns = kLeadingColumns + 2 * kLanguageCount;

// Empty columns are kept, so n tabs give n + 1 columns. The views point into `line` and last only
// as long as its characters.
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

// The whole string must be the number: "12ab" stops at "a" and is refused. So are a leading "+" or
// blank, which from_chars does not accept, and a number outside the type's range.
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

// A line break written as an escape passes, because it is made of printable characters; a real CR
// does not.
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

// An entry number equal to the kind's count gives the index just past that kind. This is the total
// of all screen rows as long as CommonMessages is the last kind listed.
size_t ScreenRowCount() {
  return RowIndex(ScreenTextKind::CommonMessages, KindInfo(ScreenTextKind::CommonMessages).entries);
}

// The tools' rows follow the screens' rows.
size_t ToolRowIndex(ToolTextKind kind, int entry) {
  return ScreenRowCount() + static_cast<size_t>(ToolKindInfo(kind).first + entry);
}

// Where a row of the named kind and entry is kept, or why there is no such row.
std::optional<size_t> PlaceOfRow(std::string_view kindName, std::string_view entryText, TextSourceRow& row,
                                 bool& tool, std::string& error) {
  // A known kind with a malformed or out-of-range entry falls through to the "no entry" message at
  // the end. "-1" does parse, hence the check against 0.
  const auto entry = ParseDecimal<int>(entryText);
  if (const auto kind = KindByName(kindName)) {
    if (entry && *entry >= 0 && *entry < KindInfo(*kind).entries) {
      row.kind = *kind;
      row.entry = *entry;
      tool = false;
      return RowIndex(*kind, *entry);
    }
  } else if (const auto toolKind = ToolKindByName(kindName)) {
    if (entry && *entry >= 0 && *entry < ToolKindInfo(*toolKind).entries) {
      // `row.kind` keeps its default here, as its type names screens only.
      row.entry = *entry;
      tool = true;
      return ToolRowIndex(*toolKind, *entry);
    }
  } else {
    error = "unknown kind \"" + std::string(kindName) + "\"";
    return std::nullopt;
  }
  error = "no entry \"" + std::string(entryText) + "\" in kind " + std::string(kindName);
  return std::nullopt;
}

// Reads one row and where it is kept.
std::optional<size_t> ReadRow(std::string_view line, TextSourceRow& row, std::string& error) {
  const std::vector<std::string_view> columns = SplitColumns(line);
  if (columns.size() != kColumns) {
    error = "expected " + std::to_string(kColumns) + " tab-separated columns, found " +
            std::to_string(columns.size());
    return std::nullopt;
  }
  bool tool = false;
  const std::optional<size_t> place = PlaceOfRow(columns[0], columns[1], row, tool, error);
  if (!place) {
    return std::nullopt;
  }
  row.note = columns[2];
  for (size_t language = 0; language < kLanguageCount; ++language) {
    // Language 0 takes columns 3 and 4, language 7 columns 17 and 18.
    const std::string_view value = columns[kLeadingColumns + 2 * language];
    const std::string_view text = columns[kLeadingColumns + 2 * language + 1];
    const auto number = value.empty() ? std::optional<int32_t>(0) : ParseDecimal<int32_t>(value);
    // A tool's value column must be empty; even "0" is refused.
    if (!number || (tool && !value.empty())) {
      error = "value \"" + std::string(value) + "\" of language " + std::to_string(language) +
              (tool ? " given to a tool's text" : " is not a 32-bit decimal number");
      return std::nullopt;
    }
    if (!IsShowableText(text)) {
      error = "text of language " + std::to_string(language) +
              " is not UTF-8 or holds a control character";
      return std::nullopt;
    }
    row.languages[language] = SourceText{*number, std::string(text)};
  }
  return place;
}

// The name and entry of the row kept at `index`, for a message about it.
std::string RowName(size_t index) {
  // Undoes the index by taking off each kind's count in turn. An index 70 past the screens' rows
  // skips the 69 entries of InstallChecker and reads "CertsTool 1".
  for (const ScreenTextKindInfo& info : ScreenTextKinds()) {
    if (index < static_cast<size_t>(info.entries)) {
      return std::string(info.name) + " " + std::to_string(index);
    }
    index -= static_cast<size_t>(info.entries);
  }
  for (const ToolTextKindInfo& info : ToolTextKinds()) {
    if (index < static_cast<size_t>(info.entries)) {
      return std::string(info.name) + " " + std::to_string(index);
    }
    index -= static_cast<size_t>(info.entries);
  }
  return std::to_string(index);
}

}  // namespace

bool TextSource::Read(std::string_view content, TextSource& out, std::string& error) {
  const size_t screenRows = ScreenRowCount();
  // An empty slot means that no row was read for it yet, which shows both duplicates and gaps.
  std::vector<std::optional<TextSourceRow>> rows(screenRows + static_cast<size_t>(kToolStringsPerLanguage));
  int lineNumber = 0;
  while (!content.empty()) {
    // Comments and blank lines count too, so that the number in a message matches the source.
    ++lineNumber;
    const size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // A last line without a line feed gives npos: `line` takes all that is left and `content`
    // becomes empty, which ends the loop.
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    TextSourceRow row;
    std::string problem;
    const std::optional<size_t> place = ReadRow(line, row, problem);
    if (!place) {
      error = "line " + std::to_string(lineNumber) + ": " + problem;
      return false;
    }
    std::optional<TextSourceRow>& slot = rows[*place];
    if (slot) {
      error = "line " + std::to_string(lineNumber) + ": a second row for " + RowName(*place);
      return false;
    }
    slot = std::move(row);
  }
  for (size_t index = 0; index < rows.size(); ++index) {
    if (!rows[index]) {
      error = "no row for " + RowName(index);
      return false;
    }
  }
  // `out` is changed only after all checks have passed, so a failed read leaves its earlier rows
  // in place.
  out.m_rows.clear();
  out.m_toolRows.clear();
  for (size_t index = 0; index < rows.size(); ++index) {
    (index < screenRows ? out.m_rows : out.m_toolRows).push_back(std::move(*rows[index]));
  }
  return true;
}

const TextSourceRow& TextSource::Row(ScreenTextKind kind, int entry) const {
  // The index runs on across kinds, so `entry` must be below the kind's own count. On a source
  // that was not read, at() throws.
  return m_rows.at(RowIndex(kind, entry));
}

const TextSourceRow& TextSource::ToolRow(ToolTextKind kind, int entry) const {
  return m_toolRows.at(static_cast<size_t>(ToolKindInfo(kind).first + entry));
}

}  // namespace kz4::texts
