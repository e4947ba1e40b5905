#include "CanonicalAttributeOrder.h"

#include <algorithm>
#include <tuple>

#include "XmlUris.h"

namespace {

constexpr std::string_view kXmlNamespace = kz4::uri::kXmlNamespace;

}  // namespace

std::string_view CanonicalAttributeOrder::UriOf(std::string_view prefix) const {
  if (prefix == "xml") {
    return kXmlNamespace;
  }
  for (auto it = m_scope.rbegin(); it != m_scope.rend(); ++it) {
    if (it->prefix == prefix) {
      return it->uri;
    }
  }
  return {};
}

// Reads the start tag opening at open in text: the name ends at nameEnd, the attributes (each
// with its text, its kind and its name; no namespace yet) follow, and the tag's ">" stands at
// close. False when the tag is not in the re-serialiser's form.
bool CanonicalAttributeOrder::ReadStartTag(std::string_view text, size_t open, size_t& nameEnd,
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

// The bindings a start tag's declarations make, valid at the current depth and below.
void CanonicalAttributeOrder::Bind(const std::vector<Attribute>& attributes) {
  for (const Attribute& attribute : attributes) {
    if (attribute.declaration) {
      m_scope.push_back(
          {std::string(attribute.localName), std::string(attribute.declared), m_depth});
    }
  }
}

void CanonicalAttributeOrder::Unbind() {
  while (!m_scope.empty() && m_scope.back().depth >= m_depth) {
    m_scope.pop_back();
  }
}

bool CanonicalAttributeOrder::OrderStartTag(std::string& text, size_t open, size_t& close) {
  size_t nameEnd = 0;
  if (!ReadStartTag(text, open, nameEnd, m_attributes, close)) {
    return false;
  }
  ++m_depth;
  Bind(m_attributes);
  for (Attribute& attribute : m_attributes) {
    const size_t colon = attribute.localName.find(':');
    if (!attribute.declaration && colon != std::string_view::npos && colon > 0) {
      attribute.uri = UriOf(attribute.localName.substr(0, colon));
      attribute.localName = attribute.localName.substr(colon + 1);
    }
  }
  m_sorted = m_attributes;
  std::stable_sort(m_sorted.begin(), m_sorted.end(), [](const Attribute& a, const Attribute& b) {
    return std::make_tuple(!a.declaration, a.uri, a.localName) <
           std::make_tuple(!b.declaration, b.uri, b.localName);
  });
  const bool moved = !std::equal(
      m_sorted.begin(), m_sorted.end(), m_attributes.begin(),
      [](const Attribute& a, const Attribute& b) { return a.text.data() == b.text.data(); });
  if (moved) {
    m_reordered.clear();
    for (const Attribute& attribute : m_sorted) {
      m_reordered.append(attribute.text);
    }
    std::copy(m_reordered.begin(), m_reordered.end(), text.begin() + nameEnd);
    // The tag's declarations moved with it: their bindings are taken again where they stand.
    Unbind();
    ReadStartTag(text, open, nameEnd, m_attributes, close);
    Bind(m_attributes);
  }
  return true;
}

void CanonicalAttributeOrder::Apply(std::string& text, size_t from) {
  // The tags are put in order where they stand: a tag's attributes keep their bytes and their
  // total length, so the text is never copied whole.
  m_rootEndTag = std::string::npos;
  if (m_departed) {
    return;
  }
  for (size_t open = text.find('<', from); open != std::string::npos;) {
    const std::string_view in(text);
    if (in.substr(open, 2) == "<?" || in.substr(open, 2) == "<!") {
      // A comment ends at its "-->": a tag-like text inside it is not a tag.
      const std::string_view terminator = in.substr(open, 4) == "<!--" ? "-->"
                                          : in[open + 1] == '?'        ? "?>"
                                                                       : ">";
      const size_t close = in.find(terminator, terminator == "-->" ? open + 4 : open);
      if (close == std::string_view::npos) {
        m_departed = true;
        return;
      }
      open = text.find('<', close + terminator.size());
      continue;
    }
    if (in.substr(open, 2) == "</") {
      const size_t close = in.find('>', open);
      if (close == std::string_view::npos) {
        m_departed = true;
        return;
      }
      Unbind();
      if (m_depth == 1 && m_rootEndTag == std::string::npos) {
        m_rootEndTag = open;
      }
      m_depth = m_depth > 0 ? m_depth - 1 : 0;
      open = text.find('<', close + 1);
      continue;
    }
    // A start tag: the name, then blank-separated name="value" pairs, then ">".
    size_t close = 0;
    if (!OrderStartTag(text, open, close)) {
      m_departed = true;
      return;
    }
    open = text.find('<', close + 1);
  }
}
