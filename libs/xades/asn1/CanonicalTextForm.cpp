#include "CanonicalTextForm.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <tuple>
#include <vector>

#include "KZ4XML.h"
#include "XmlUris.h"

namespace {

constexpr std::string_view kXmlNamespace = kz4::uri::kXmlNamespace;

struct Attribute {
  std::string_view text;  // from the blank in front of the name to the closing quote
  bool declaration = false;
  std::string_view uri;
  std::string_view localName;
  std::string_view declared;  // the URI a declaration binds
};

struct Binding {
  std::string_view prefix;
  std::string_view uri;
  size_t depth;
};

std::string_view UriOf(const std::vector<Binding>& scope, std::string_view prefix) {
  if (prefix == "xml") {
    return kXmlNamespace;
  }
  for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
    if (it->prefix == prefix) {
      return it->uri;
    }
  }
  return {};
}

}  // namespace

namespace {

// Reads the start tag opening at open in text: the name ends at nameEnd, the attributes (each
// with its text, its kind and its name; no namespace yet) follow, and the tag's ">" stands at
// close. False when the tag is not in the re-serialiser's form.
bool ReadStartTag(std::string_view text, size_t open, size_t& nameEnd,
                  std::vector<Attribute>& attributes, size_t& close) {
  attributes.clear();
  size_t at = open + 1;
  while (at < text.size() && text[at] != ' ' && text[at] != '>') {
    ++at;
  }
  nameEnd = at;
  while (at < text.size() && text[at] == ' ') {
    const size_t equals = text.find("=\"", at);
    const size_t valueEnd = equals == std::string_view::npos ? equals : text.find('"', equals + 2);
    if (valueEnd == std::string_view::npos) {
      return false;
    }
    Attribute attribute;
    attribute.text = text.substr(at, valueEnd + 1 - at);
    const std::string_view name = text.substr(at + 1, equals - at - 1);
    if (name == "xmlns" || name.starts_with("xmlns:")) {
      attribute.declaration = true;
      attribute.localName = name == "xmlns" ? std::string_view() : name.substr(6);
      attribute.declared = text.substr(equals + 2, valueEnd - equals - 2);
    } else {
      attribute.localName = name;
    }
    attributes.push_back(attribute);
    at = valueEnd + 1;
  }
  close = at;
  return at < text.size() && text[at] == '>';
}

// The bindings a start tag's declarations make, valid at depth and below.
void Bind(const std::vector<Attribute>& attributes, size_t depth, std::vector<Binding>& scope) {
  for (const Attribute& attribute : attributes) {
    if (attribute.declaration) {
      scope.push_back({attribute.localName, attribute.declared, depth});
    }
  }
}

}  // namespace

void PutAttributesInCanonicalOrder(std::string& text) {
  // The tags are put in order where they stand: a tag's attributes keep their bytes and their
  // total length, so the text is never copied whole.
  std::vector<Binding> scope;  // views into text
  std::vector<Attribute> attributes;
  std::vector<Attribute> sorted;
  std::string reordered;
  size_t depth = 0;
  for (size_t open = text.find('<'); open != std::string::npos;) {
    const std::string_view in(text);
    if (in.substr(open, 2) == "<?" || in.substr(open, 2) == "<!") {
      // A comment ends at its "-->": a tag-like text inside it is not a tag.
      const std::string_view terminator = in.substr(open, 4) == "<!--" ? "-->"
                                          : in[open + 1] == '?'        ? "?>"
                                                                       : ">";
      const size_t close = in.find(terminator, terminator == "-->" ? open + 4 : open);
      if (close == std::string_view::npos) {
        return;
      }
      open = text.find('<', close + terminator.size());
      continue;
    }
    if (in.substr(open, 2) == "</") {
      const size_t close = in.find('>', open);
      if (close == std::string_view::npos) {
        return;
      }
      while (!scope.empty() && scope.back().depth >= depth) {
        scope.pop_back();
      }
      depth = depth > 0 ? depth - 1 : 0;
      open = text.find('<', close + 1);
      continue;
    }

    // A start tag: the name, then blank-separated name="value" pairs, then ">".
    size_t nameEnd = 0;
    size_t close = 0;
    if (!ReadStartTag(in, open, nameEnd, attributes, close)) {
      return;
    }
    ++depth;
    Bind(attributes, depth, scope);
    for (Attribute& attribute : attributes) {
      const size_t colon = attribute.localName.find(':');
      if (!attribute.declaration && colon != std::string_view::npos && colon > 0) {
        attribute.uri = UriOf(scope, attribute.localName.substr(0, colon));
        attribute.localName = attribute.localName.substr(colon + 1);
      }
    }
    sorted = attributes;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Attribute& a, const Attribute& b) {
      return std::make_tuple(!a.declaration, a.uri, a.localName) <
             std::make_tuple(!b.declaration, b.uri, b.localName);
    });
    const bool moved = !std::equal(
        sorted.begin(), sorted.end(), attributes.begin(),
        [](const Attribute& a, const Attribute& b) { return a.text.data() == b.text.data(); });
    if (moved) {
      reordered.clear();
      for (const Attribute& attribute : sorted) {
        reordered.append(attribute.text);
      }
      std::copy(reordered.begin(), reordered.end(), text.begin() + nameEnd);
      // The tag's declarations moved with it: their bindings are taken again where they stand.
      while (!scope.empty() && scope.back().depth >= depth) {
        scope.pop_back();
      }
      ReadStartTag(text, open, nameEnd, attributes, close);
      Bind(attributes, depth, scope);
    }
    open = text.find('<', close + 1);
  }
}

void FindRootElement(const std::string& text, size_t& start, size_t& end) {
  start = std::string::npos;
  end = std::string::npos;
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    if (at + 1 < text.size() && text[at + 1] != '?' && text[at + 1] != '!') {
      start = at;
      break;
    }
  }
  if (start == std::string::npos) {
    return;
  }
  const size_t lastEndTag = text.rfind("</");
  if (lastEndTag != std::string::npos && lastEndTag > start) {
    const size_t close = text.find('>', lastEndTag);
    end = close == std::string::npos ? text.size() : close + 1;
  }
}

void SeparateTopLevelNodes(std::string& text) {
  size_t begin = 0;
  if (text.compare(0, 6, "<?xml ") == 0) {
    const size_t close = text.find("?>");
    begin = close == std::string::npos ? text.size() : close + 2;
    if (begin < text.size() && text[begin] == '\n') {
      ++begin;
    }
  }
  size_t rootStart = 0;
  size_t rootEnd = 0;
  FindRootElement(text, rootStart, rootEnd);
  if (rootStart == std::string::npos || rootEnd == std::string::npos || rootStart < begin) {
    return;
  }
  if (rootStart == begin && rootEnd == text.size()) {
    return;  // nothing stands beside the root element
  }
  std::string out = text.substr(0, begin);
  // In front of the root element: only processing instructions.
  for (size_t at = begin; at < rootStart;) {
    const size_t close = text.find("?>", at);
    const size_t next = close == std::string::npos || close + 2 > rootStart ? rootStart : close + 2;
    out.append(text, at, next - at);
    out += '\n';
    at = next;
  }
  out.append(text, rootStart, rootEnd - rootStart);
  for (size_t at = rootEnd; at < text.size();) {
    const size_t close = text.find("?>", at);
    const size_t next = close == std::string::npos ? text.size() : close + 2;
    out += '\n';
    out.append(text, at, next - at);
    at = next;
  }
  text = std::move(out);
}

size_t CountOf(std::string_view text, char c) {
  size_t count = 0;
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); at < end; ++count, ++at) {
    at = static_cast<const char*>(std::memchr(at, c, static_cast<size_t>(end - at)));
    if (at == nullptr) {
      break;
    }
  }
  return count;
}

void WriteCarriageReturnsAsReferences(std::string& text) {
  constexpr std::string_view kReference = "&#xD;";
  const size_t count = CountOf(text, '\r');
  if (count == 0) {
    return;
  }
  // The text grows once, to its final length, and is filled from its end: each byte moves once,
  // where replacing each carriage return in place would move the whole rest of the text for
  // every one of them.
  size_t from = text.size();
  text.resize(text.size() + count * (kReference.size() - 1));
  char* const data = text.data();
  size_t to = text.size();
  while (from > 0) {
    const auto* const found = static_cast<const char*>(memrchr(data, '\r', from));
    const size_t carriageReturn =
        found == nullptr ? std::string_view::npos : static_cast<size_t>(found - data);
    const size_t runStart = carriageReturn == std::string_view::npos ? 0 : carriageReturn + 1;
    const size_t run = from - runStart;
    to -= run;
    std::memmove(data + to, data + runStart, run);
    if (carriageReturn == std::string_view::npos) {
      break;
    }
    to -= kReference.size();
    std::memcpy(data + to, kReference.data(), kReference.size());
    from = carriageReturn;
  }
}

namespace {

// What Canonical XML writes differently from a re-serialisation just made into output.
void FinishCanonically(std::string& output) {
  PutAttributesInCanonicalOrder(output);
  SeparateTopLevelNodes(output);
  // A carriage return can reach the output only from a character reference (the parser turns
  // every literal one into a line feed) and only in character data (attribute values are
  // escaped); Canonical XML writes it as a reference.
  WriteCarriageReturnsAsReferences(output);
}

}  // namespace

int ReserialiseCanonically(KZ4XML& serialiser, const std::string& text, bool s1, bool s2, bool s3,
                           bool s4, bool s5, std::string& output) {
  if (serialiser.Parse3(text.c_str(), s1, s2, s3, s4, s5) != 0) {
    output.clear();
    return -1;
  }
  output = serialiser.TakeResult();
  FinishCanonically(output);
  return 0;
}

int ReserialiseCheckedCanonically(KZ4XML& serialiser, const std::string& text, bool s2, bool s3,
                                  bool s4, bool s5, std::string& output, bool keepComments) {
  return ReserialiseCheckedCanonically(serialiser, text.c_str(), s2, s3, s4, s5, output,
                                       keepComments);
}

int ReserialiseCheckedCanonically(KZ4XML& serialiser, const char* text, bool s2, bool s3, bool s4,
                                  bool s5, std::string& output, bool keepComments) {
  if (serialiser.Parse3Checked(text, s2, s3, s4, s5, keepComments) != 0) {
    output.clear();
    return -1;
  }
  output = serialiser.TakeResult();
  FinishCanonically(output);
  return 0;
}
