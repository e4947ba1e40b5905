// Marks are "S<digits>E" (references) and "<?pi-<digits>?>" (comments). A mark never overlaps
// another and a replacement never holds the characters that would join into one, so every first
// occurrence can be found in one scan and replaced while the text is copied once; where that
// cannot be shown for a text, the records are put back one after the other.
#include "CanonicalMarkRestore.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "CanonicalTextForm.h"

namespace {

constexpr int32_t kCommentKind = 3;
constexpr std::string_view kCommentMarkStart = "<?pi-";
constexpr std::string_view kCommentMarkEnd = "?>";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the mark that starts at position, or 0 when none starts there.
size_t MarkLengthAt(std::string_view text, size_t position) {
  if (text[position] == 'S') {
    size_t end = position + 1;
    while (end < text.size() && IsDigit(text[end])) {
      ++end;
    }
    return end > position + 1 && end < text.size() && text[end] == 'E' ? end + 1 - position : 0;
  }
  if (text.substr(position, kCommentMarkStart.size()) != kCommentMarkStart) {
    return 0;
  }
  const size_t digits = position + kCommentMarkStart.size();
  size_t end = digits;
  while (end < text.size() && IsDigit(text[end])) {
    ++end;
  }
  return end > digits && text.substr(end, kCommentMarkEnd.size()) == kCommentMarkEnd
             ? end + kCommentMarkEnd.size() - position
             : 0;
}

// Calls visit(at, length) for each mark in text, front to back, while it answers true.
template <typename Visit>
void ForEachMark(std::string_view text, Visit visit) {
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const size_t length = c == 'S' || c == '<' ? MarkLengthAt(text, i) : 0;
    if (length == 0) {
      ++i;
    } else if (!visit(i, length)) {
      return;
    } else {
      i += length;
    }
  }
}

// True when a and b, side by side, could be part of a mark, or a is a "<" whose meaning the join
// could change.
bool CouldJoinIntoMark(char a, char b) {
  if (a == '<') {
    return true;
  }
  const bool referencePair =
      (a == 'S' && IsDigit(b)) || (IsDigit(a) && (IsDigit(b) || b == 'E'));
  const bool commentPair = (a == '?' && (b == 'p' || b == '>')) || (a == 'p' && b == 'i') ||
                           (a == 'i' && b == '-') || (a == '-' && IsDigit(b)) ||
                           (IsDigit(a) && b == '?');
  return referencePair || commentPair;
}

// True when a replacement text could hold a mark or change where the root element is found.
bool CouldHoldMark(std::string_view replacement, bool rootMatters) {
  if (rootMatters && replacement.find('<') != std::string_view::npos) {
    return true;
  }
  if (replacement.find(kCommentMarkStart) != std::string_view::npos) {
    return true;
  }
  for (size_t at = replacement.find('S'); at != std::string_view::npos;
       at = replacement.find('S', at + 1)) {
    if (at + 1 < replacement.size() && IsDigit(replacement[at + 1])) {
      return true;
    }
  }
  return false;
}

const std::string& ReplacementOf(const CanonicalMark& record, MarkRestoreForm form) {
  return form == MarkRestoreForm::kReplaced ? record.replaced : record.canonical;
}

bool TakenOut(const CanonicalMark& record, MarkRestoreForm form) {
  return form == MarkRestoreForm::kCanonicalWithoutComments && record.kind == kCommentKind;
}

// A comment mark taken out at [at, at + length): the span grows by the line feed after it in
// front of the root element, or by the one before it behind the root element.
void WidenTakenOutSpan(const std::string& text, size_t& at, size_t& length) {
  size_t rootStart = 0;
  size_t rootEnd = 0;
  FindRootElement(text, rootStart, rootEnd);
  if (at < rootStart && at + length < text.size() && text[at + length] == '\n') {
    ++length;
  } else if (rootEnd != std::string::npos && at > rootEnd && text[at - 1] == '\n') {
    --at;
    ++length;
  }
}

std::vector<bool> RestoreOneByOne(const std::vector<CanonicalMark>& marks, std::string& text,
                                  MarkRestoreForm form) {
  std::vector<bool> found(marks.size(), false);
  for (size_t k = 0; k < marks.size(); ++k) {
    const CanonicalMark& record = marks[k];
    size_t at = text.find(record.mark);
    if (at == std::string::npos) {
      continue;
    }
    found[k] = true;
    size_t length = record.mark.size();
    if (TakenOut(record, form)) {
      WidenTakenOutSpan(text, at, length);
      text.erase(at, length);
    } else {
      text.replace(at, length, ReplacementOf(record, form));
    }
  }
  return found;
}

struct Occurrence {
  size_t at;
  size_t length;
  size_t record;
};

// The first occurrence of each record's mark, in text order; false when a record's mark is not
// of a known form or two records share a mark found in the text. The marks of the text are
// gathered first: a short text put back with a long list (a signature beside the records of the
// whole document it signs) then costs one look-up per record.
bool FindFirstOccurrences(const std::vector<CanonicalMark>& marks, const std::string& text,
                          std::vector<Occurrence>& occurrences) {
  constexpr size_t kNoRecord = static_cast<size_t>(-1);
  std::vector<Occurrence> firsts;
  std::unordered_map<std::string_view, size_t> firstOf;
  const std::string_view view(text);
  ForEachMark(view, [&](size_t at, size_t length) {
    if (firstOf.emplace(view.substr(at, length), firsts.size()).second) {
      firsts.push_back({at, length, kNoRecord});
    }
    return true;
  });
  for (size_t k = 0; k < marks.size(); ++k) {
    const std::string& mark = marks[k].mark;
    if (mark.empty() || MarkLengthAt(mark, 0) != mark.size()) {
      return false;
    }
    if (firstOf.empty()) {
      continue;
    }
    const auto first = firstOf.find(mark);
    if (first == firstOf.end()) {
      continue;
    }
    if (firsts[first->second].record != kNoRecord) {
      return false;
    }
    firsts[first->second].record = k;
  }
  for (const Occurrence& first : firsts) {
    if (first.record != kNoRecord) {
      occurrences.push_back(first);
    }
  }
  return true;
}

// Comment marks side by side, or apart by one line feed, take out each other's line feeds
// depending on which goes first.
bool CommentMarksTouch(const std::vector<Occurrence>& occurrences,
                       const std::vector<CanonicalMark>& marks, const std::string& text) {
  for (size_t n = 1; n < occurrences.size(); ++n) {
    const Occurrence& before = occurrences[n - 1];
    const Occurrence& after = occurrences[n];
    if (marks[before.record].kind != kCommentKind && marks[after.record].kind != kCommentKind) {
      continue;
    }
    const size_t gap = after.at - (before.at + before.length);
    if (gap == 0 || (gap == 1 && text[after.at - 1] == '\n')) {
      return true;
    }
  }
  return false;
}

// Copies text with every occurrence replaced into out, noting the places where a replacement
// meets the text around it; false when a replacement could hold a mark itself.
bool BuildRestoredText(const std::vector<CanonicalMark>& marks, const std::string& text,
                       const std::vector<Occurrence>& occurrences, MarkRestoreForm form,
                       std::string& out, std::vector<size_t>& joins) {
  size_t rootStart = 0;
  size_t rootEnd = 0;
  if (form == MarkRestoreForm::kCanonicalWithoutComments) {
    FindRootElement(text, rootStart, rootEnd);
  }
  out.reserve(text.size());
  size_t copied = 0;
  for (const Occurrence& occurrence : occurrences) {
    const CanonicalMark& record = marks[occurrence.record];
    out.append(text, copied, occurrence.at - copied);
    copied = occurrence.at + occurrence.length;
    if (TakenOut(record, form)) {
      if (occurrence.at < rootStart && copied < text.size() && text[copied] == '\n') {
        ++copied;
      } else if (rootEnd != std::string::npos && occurrence.at > rootEnd &&
                 text[occurrence.at - 1] == '\n') {
        out.pop_back();
      }
      joins.push_back(out.size());
      continue;
    }
    const std::string& replacement = ReplacementOf(record, form);
    if (CouldHoldMark(replacement, form == MarkRestoreForm::kCanonicalWithoutComments)) {
      return false;
    }
    joins.push_back(out.size());
    out += replacement;
    joins.push_back(out.size());
  }
  out.append(text, copied, std::string::npos);
  return true;
}

}  // namespace

bool MarkRepeated(const std::vector<CanonicalMark>& marks, std::string_view text) {
  if (marks.empty()) {
    return false;
  }
  std::unordered_map<std::string_view, bool> seen;
  seen.reserve(marks.size());
  for (const CanonicalMark& record : marks) {
    seen.emplace(record.mark, false);
  }
  bool repeated = false;
  ForEachMark(text, [&](size_t at, size_t length) {
    const auto record = seen.find(text.substr(at, length));
    if (record != seen.end()) {
      repeated = record->second;
      record->second = true;
    }
    return !repeated;
  });
  return repeated;
}

std::vector<bool> RestoreCanonicalMarks(const std::vector<CanonicalMark>& marks, std::string& text,
                                        MarkRestoreForm form) {
  if (marks.empty()) {
    return {};
  }
  std::vector<Occurrence> occurrences;
  if (!FindFirstOccurrences(marks, text, occurrences) ||
      (form == MarkRestoreForm::kCanonicalWithoutComments &&
       CommentMarksTouch(occurrences, marks, text))) {
    return RestoreOneByOne(marks, text, form);
  }
  std::string out;
  std::vector<size_t> joins;
  if (!BuildRestoredText(marks, text, occurrences, form, out, joins)) {
    return RestoreOneByOne(marks, text, form);
  }
  for (const size_t join : joins) {
    if (join > 0 && join < out.size() && CouldJoinIntoMark(out[join - 1], out[join])) {
      return RestoreOneByOne(marks, text, form);
    }
  }
  std::vector<bool> found(marks.size(), false);
  for (const Occurrence& occurrence : occurrences) {
    found[occurrence.record] = true;
  }
  text = std::move(out);
  return found;
}
