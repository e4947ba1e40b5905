#include "XmlRepair.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <xercesc/dom/DOM.hpp>

#include "XmlText.h"
#include "XmlTreeWalk.h"

namespace kz4::xml {
namespace {

using xercesc::DOMNode;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Calls found(begin, end) for every "SR<digits>ER" in the text until it answers false. Two such
// runs never overlap: one starts with "SR", and the rest of a run ("R", digits, "ER") holds no
// "S".
template <typename Found>
void ForEachMarkerShape(std::string_view text, Found found) {
  for (size_t pos = text.find("SR"); pos != std::string_view::npos; pos = text.find("SR", pos)) {
    size_t end = pos + 2;
    while (end < text.size() && IsDigit(text[end])) {
      ++end;
    }
    if (end > pos + 2 && text.substr(end, 2) == "ER") {
      if (!found(pos, end + 2)) {
        return;
      }
      pos = end + 2;
    } else {
      pos += 2;
    }
  }
}

bool IsMarkupCharacter(char c) { return c == '&' || c == '<' || c == '>'; }

bool NeedsMarker(unsigned char c, LineBreaks lineBreaks, MarkupCharacters markup) {
  if (c == '\t' || c == '\n' || c == '\r') {
    return lineBreaks == LineBreaks::kHide;
  }
  if (IsMarkupCharacter(static_cast<char>(c))) {
    return markup == MarkupCharacters::kHide;
  }
  return c < 0x20 || c > 0x7F || c == '%';
}

// Where a byte of the repaired range stands.
enum class Where { kMarkup, kContent, kValue };

// The bytes the pass copies: from the first '<' through the last '>'; nothing when no '<'
// stands before the last '>' (no element can parse, whatever is copied).
std::optional<std::pair<size_t, size_t>> RepairedRange(std::string_view text) {
  const size_t last = text.rfind('>');
  const size_t first = text.find('<');
  if (last == std::string_view::npos || first == std::string_view::npos || first > last) {
    return std::nullopt;
  }
  return std::make_pair(first, last);
}

// Calls visit(i, where) for each byte of the range in order, tracking tags and their quoted
// values: the delimiters and everything inside a tag outside its values are markup.
template <typename Visit>
void WalkRange(std::string_view text, std::pair<size_t, size_t> range, Visit visit) {
  enum class State { kOutside, kTag, kApostropheValue, kQuoteValue };
  State state = State::kOutside;
  for (size_t i = range.first; i <= range.second; ++i) {
    const char c = text[i];
    Where where = Where::kMarkup;
    switch (state) {
      case State::kOutside:
        if (c == '<') {
          state = State::kTag;
        } else {
          where = Where::kContent;
        }
        break;
      case State::kTag:
        if (c == '>') {
          state = State::kOutside;
        } else if (c == '\'') {
          state = State::kApostropheValue;
        } else if (c == '"') {
          state = State::kQuoteValue;
        }
        break;
      case State::kApostropheValue:
      case State::kQuoteValue:
        if (c == (state == State::kApostropheValue ? '\'' : '"')) {
          state = State::kTag;
        } else {
          where = Where::kValue;
        }
        break;
    }
    visit(i, where);
  }
}

bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c > 0x7F;
}

bool IsNameCharacter(unsigned char c) {
  return IsNameStart(c) || IsDigit(static_cast<char>(c)) || c == '-' || c == '.';
}

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether an entity or character reference, as XML spells one, begins at the '&' at `at`.
bool BeginsReference(std::string_view text, size_t at) {
  size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    const bool hex = i + 1 < text.size() && text[i + 1] == 'x';
    i += hex ? 2 : 1;
    const size_t digits = i;
    while (i < text.size() && (hex ? IsHexDigit(text[i]) : IsDigit(text[i]))) {
      ++i;
    }
    return i > digits && i < text.size() && text[i] == ';';
  }
  if (i >= text.size() || !IsNameStart(static_cast<unsigned char>(text[i]))) {
    return false;
  }
  while (i < text.size() && IsNameCharacter(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  return i < text.size() && text[i] == ';';
}

// Whether XML allows the markup character at `at` where it stands.
bool AllowedThere(std::string_view text, size_t at, Where where) {
  switch (text[at]) {
    case '<':
      return false;
    case '&':
      return BeginsReference(text, at);
    default:  // '>': only the end of a CDATA section may stand in content
      return where != Where::kContent || at < 2 || text.substr(at - 2, 2) != "]]";
  }
}

// The pending markers looked up by their text. Entry k stands for entry k of both lists;
// `restored` marks the entries already put back.
struct PutBackState {
  std::unordered_map<std::string_view, size_t> index;
  std::vector<bool> restored;
  size_t pending = 0;
};

// Puts the hidden bytes back into a value: each marker's first occurrence is replaced and the
// marker is then done, so a later occurrence of it stays as it is. One scan gives what replacing
// marker after marker in list order gives, since no hidden byte is a letter or digit of a marker.
bool PutBack(std::string& value, PutBackState& state, const std::vector<unsigned char>& bytes) {
  std::string result;
  size_t copied = 0;
  ForEachMarkerShape(value, [&](size_t begin, size_t end) {
    const auto it = state.index.find(std::string_view(value).substr(begin, end - begin));
    if (it != state.index.end() && !state.restored[it->second]) {
      result.append(value, copied, begin - copied);
      result.push_back(static_cast<char>(bytes[it->second]));
      copied = end;
      state.restored[it->second] = true;
      --state.pending;
    }
    return state.pending != 0;
  });
  if (copied == 0) {
    return false;
  }
  result.append(value, copied, std::string::npos);
  value = std::move(result);
  return true;
}

void PutBackInto(DOMNode* node, PutBackState& state, const std::vector<unsigned char>& bytes) {
  std::string value = FromXml(node->getNodeValue());
  if (PutBack(value, state, bytes)) {
    node->setNodeValue(XmlPtr(ToXml(value)));
  }
}

}  // namespace

bool HideRefusedBytes(std::string_view text, LineBreaks lineBreaks, MarkupCharacters markup,
                      std::string& out, std::vector<unsigned char>& bytes,
                      std::vector<std::string>& markers) {
  out.clear();
  bytes.clear();
  markers.clear();
  const std::optional<std::pair<size_t, size_t>> range = RepairedRange(text);
  if (!range) {
    return false;
  }
  // Numbers whose marker the text already holds. A marker is never written with leading zeros,
  // so the digits are kept as they stand.
  std::unordered_set<std::string_view> taken;
  ForEachMarkerShape(text, [&](size_t begin, size_t end) {
    taken.insert(text.substr(begin + 2, end - begin - 4));
    return true;
  });

  uint64_t counter = 1;
  out.reserve(range->second - range->first + 1);
  WalkRange(text, *range, [&](size_t i, Where where) {
    const char c = text[i];
    if (where == Where::kMarkup ||
        !NeedsMarker(static_cast<unsigned char>(c), lineBreaks, markup)) {
      out.push_back(c);
      return;
    }
    // Each taken number is skipped once at most, so the numbering stays linear.
    std::string number = std::to_string(counter++);
    while (taken.count(number) != 0) {
      number = std::to_string(counter++);
    }
    std::string marker = "SR" + number + "ER";
    out += marker;
    bytes.push_back(static_cast<unsigned char>(c));
    markers.push_back(std::move(marker));
  });
  return true;
}

std::optional<size_t> MarkupTakenAsText(std::string_view text) {
  const std::optional<std::pair<size_t, size_t>> range = RepairedRange(text);
  if (!range) {
    return std::nullopt;
  }
  std::optional<size_t> firstHidden;
  std::optional<size_t> firstRefused;
  WalkRange(text, *range, [&](size_t i, Where where) {
    if (firstRefused || where == Where::kMarkup || !IsMarkupCharacter(text[i])) {
      return;
    }
    if (!firstHidden) {
      firstHidden = i;
    }
    if (!AllowedThere(text, i, where)) {
      firstRefused = i;
    }
  });
  return firstRefused ? firstRefused : firstHidden;
}

std::string MarkupReason(std::string_view text, std::optional<size_t> at) {
  if (!at || *at >= text.size()) {
    return {};
  }
  return std::string(" The text holds \"") + text[*at] + "\" at " + PlaceOf(text, *at) +
         ", where XML takes it only escaped.";
}

std::string PlaceOf(std::string_view text, size_t offset) {
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
      column = 1;
    } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

void RestoreHiddenBytes(DOMNode* node, std::vector<unsigned char>& bytes,
                        std::vector<std::string>& markers) {
  if (node == nullptr || markers.empty()) {
    return;
  }
  PutBackState state;
  state.restored.assign(markers.size(), false);
  state.pending = markers.size();
  for (size_t k = 0; k < markers.size(); ++k) {
    state.index.emplace(markers[k], k);
  }
  for (DOMNode* child = node->getFirstChild(); child != nullptr && state.pending != 0;
       child = NextInDocumentOrder(child, node)) {
    if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
      xercesc::DOMNamedNodeMap* attributes = child->getAttributes();
      for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
        PutBackInto(attributes->item(i), state, bytes);
      }
    } else if (child->getNodeType() == DOMNode::TEXT_NODE) {
      PutBackInto(child, state, bytes);
    }
  }
  // The entries put back leave both lists, which stay in step.
  state.index.clear();  // its keys view the strings about to move
  size_t kept = 0;
  for (size_t k = 0; k < markers.size(); ++k) {
    if (!state.restored[k]) {
      if (kept != k) {
        markers[kept] = std::move(markers[k]);
        bytes[kept] = bytes[k];
      }
      ++kept;
    }
  }
  markers.resize(kept);
  bytes.resize(kept);
}

}  // namespace kz4::xml
