#include "StreamedIds.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsLetter(char c, char lower) { return c == lower || c == lower - 'a' + 'A'; }

std::string_view WithoutBlanks(std::string_view value) {
  while (!value.empty() && IsBlank(value.front())) {
    value.remove_prefix(1);
  }
  while (!value.empty() && IsBlank(value.back())) {
    value.remove_suffix(1);
  }
  return value;
}

// Whether the prefixed name whose colon stands at colon is a namespace declaration
// ("xmlns:id" declares a prefix, it names no element).
bool DeclaresPrefix(std::string_view text, size_t colon) {
  size_t start = colon;
  while (start > 0 && !IsBlank(text[start - 1]) && text[start - 1] != '<') {
    --start;
  }
  return text.substr(start, colon - start) == "xmlns";
}

// The first position at or behind at holding the byte a or the byte b (size when none does).
// Sixteen bytes are compared at a time where the processor allows it: the stretches between a
// tag's stops are short, and a call of memchr or a look-up per byte for each of them made this
// scan cost more than the route decision's.
size_t NextOf(const char* data, size_t at, size_t size, char a, char b) {
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(a);
  const __m128i second = _mm_set1_epi8(b);
  for (; at + 16 <= size; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, first), _mm_cmpeq_epi8(block, second))));
    if (mask != 0) {
      return at + static_cast<size_t>(std::countr_zero(mask));
    }
  }
#endif
  while (at < size && data[at] != a && data[at] != b) {
    ++at;
  }
  return at;
}

// Shorter values first, then by their bytes: most values of a document differ from an asked Id in
// length, which the comparison settles at once.
bool Before(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Questions answered by a look at every value before the values are sorted: a signature asks
// about a handful of Ids, and that many looks cost less than the sort of a document's many
// values; a caller that asks on and on (an Id counted up past values the document holds) has
// them sorted once.
constexpr size_t kQuestionsBeforeSorting = 16;

bool Among(const std::vector<std::string_view>& values, std::string_view value, bool sorted) {
  if (sorted) {
    return std::binary_search(values.begin(), values.end(), value, Before);
  }
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

bool StreamedIds::Read(std::string_view text, size_t depthLimit) {
  Clear();
  const char* const data = text.data();
  const size_t size = text.size();
  size_t depth = 0;
  size_t at = 0;
  while (at < size) {
    at = NextOf(data, at, size, '<', '<') + 1;
    if (at > size) {
      break;
    }
    if (at < size && data[at] == '/') {
      depth -= depth > 0 ? 1 : 0;
      continue;
    }
    // The declaration, a processing instruction or a comment: no element, no Id, even where
    // its text looks like a tag.
    if (at < size && (data[at] == '?' || text.compare(at - 1, 4, "<!--") == 0)) {
      const std::string_view terminator = data[at] == '?' ? "?>" : "-->";
      const size_t close = text.find(terminator, data[at] == '?' ? at + 1 : at + 3);
      at = close == std::string_view::npos ? size : close + terminator.size();
      continue;
    }
    if (++depth > depthLimit) {
      Clear();
      return false;
    }
    // The start tag: its values, each behind its name and "=", up to the ">" outside them.
    while (at < size) {
      at = NextOf(data, at, size, '"', '>');
      if (at >= size || data[at] == '>') {
        break;
      }
      const size_t valueStart = at + 1;
      const size_t valueEnd = NextOf(data, valueStart, size, '"', '"');
      // The name ends before the "=" in front of the quote (blanks allowed around it).
      size_t nameEnd = at;
      while (nameEnd > 0 && IsBlank(data[nameEnd - 1])) {
        --nameEnd;
      }
      if (nameEnd > 0 && data[nameEnd - 1] == '=') {
        --nameEnd;
        while (nameEnd > 0 && IsBlank(data[nameEnd - 1])) {
          --nameEnd;
        }
        // A local name of two letters "id", behind a blank (unprefixed) or a colon.
        if (nameEnd >= 3 && IsLetter(data[nameEnd - 2], 'i') && IsLetter(data[nameEnd - 1], 'd') &&
            (IsBlank(data[nameEnd - 3]) ||
             (data[nameEnd - 3] == ':' && !DeclaresPrefix(text, nameEnd - 3)))) {
          // xml:id is an ID for every reader, so the builder's Ids avoid it as the tree's do.
          const bool xmlId = nameEnd >= 7 && text.substr(nameEnd - 7, 7) == " xml:id";
          Note(IsBlank(data[nameEnd - 3]) || xmlId, text.substr(valueStart, valueEnd - valueStart));
        }
      }
      at = valueEnd + 1;
    }
  }
  return true;
}

void StreamedIds::Clear() {
  std::vector<std::string_view>().swap(m_exact);
  std::vector<std::string_view>().swap(m_named);
  m_sorted = false;
  m_questions = 0;
  m_unescaped.clear();
}

void StreamedIds::Note(bool unprefixed, std::string_view value) {
  if (value.find('&') != std::string_view::npos) {
    value = Unescaped(value);
  }
  const std::string_view trimmed = WithoutBlanks(value);
  if (unprefixed && !value.empty()) {
    m_exact.push_back(value);
    if (trimmed.size() == value.size()) {
      return;
    }
  }
  if (!trimmed.empty()) {
    m_named.push_back(trimmed);
  }
}

std::string_view StreamedIds::Unescaped(std::string_view value) {
  static constexpr std::pair<std::string_view, char> kEscapes[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  std::string& out = m_unescaped.emplace_back();
  for (size_t at = 0; at < value.size();) {
    bool replaced = false;
    for (const auto& [escape, character] : kEscapes) {
      if (value.substr(at, escape.size()) == escape) {
        out += character;
        at += escape.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += value[at++];
    }
  }
  return out;
}

void StreamedIds::Asked() {
  if (!m_sorted && ++m_questions > kQuestionsBeforeSorting) {
    std::sort(m_exact.begin(), m_exact.end(), Before);
    std::sort(m_named.begin(), m_named.end(), Before);
    m_sorted = true;
  }
}

bool StreamedIds::Holds(std::string_view id) {
  Asked();
  return !id.empty() && Among(m_exact, id, m_sorted);
}

bool StreamedIds::Names(std::string_view id) {
  Asked();
  return !id.empty() && (Among(m_exact, id, m_sorted) || Among(m_named, id, m_sorted));
}

bool StreamedIds::NamesAnyReferenced(std::string_view signature) {
  constexpr std::string_view kSameDocument = " URI=\"#";
  for (size_t at = signature.find(kSameDocument); at != std::string_view::npos;
       at = signature.find(kSameDocument, at + 1)) {
    const size_t start = at + kSameDocument.size();
    const size_t close = signature.find('"', start);
    std::string_view ids = signature.substr(
        start, close == std::string_view::npos ? std::string_view::npos : close - start);
    if (ids.find('&') != std::string_view::npos) {
      ids = Unescaped(ids);
    }
    // A reference names each of the "/"-separated parts of its Id.
    for (size_t from = 0; from <= ids.size();) {
      const size_t slash = std::min(ids.find('/', from), ids.size());
      if (Names(ids.substr(from, slash - from))) {
        return true;
      }
      from = slash + 1;
    }
  }
  return false;
}
