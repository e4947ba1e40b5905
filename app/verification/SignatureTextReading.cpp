/*
 * Finds single facts in a signature document's text: a reference's digest algorithm, whether an Id
 * belongs to a SignedProperties element, and the first element's Id. Two of the lookups hop from
 * one "<" to the next and let ReadStartTag both read the tag and move the position on, so they
 * need no tree and stop at their first match. AttributeValue replaces entities, so values are
 * compared as plain text. RootElementId goes through Qt's XML reader instead.
 */
#include "SignatureTextReading.h"

#include <QXmlStreamReader>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// One start tag: its local name and where its attributes are.
struct StartTag {
  // Both views point into the scanned text and are valid only as long as it lives. The attributes
  // begin with the blank that ended the name, which AttributeValue relies on.
  std::u16string_view localName;
  std::u16string_view attributes;
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The start tag at `at` ("<" of it), moving `at` past it; nothing for an end tag, a comment, a
// declaration or a processing instruction.
std::optional<StartTag> ReadStartTag(std::u16string_view text, size_t& at) {
  // Comments and character data may hold anything, "<" and ">" too.
  for (const auto& [open, close] : {std::pair<std::u16string_view, std::u16string_view>{u"<!--", u"-->"},
                                    {u"<![CDATA[", u"]]>"}}) {
    if (text.substr(at).starts_with(open)) {
      const size_t closing = text.find(close, at + open.size());
      // An unclosed comment or section uses up the rest of the text, which ends the caller's scan.
      at = closing == std::u16string_view::npos ? text.size() : closing + close.size();
      return std::nullopt;
    }
  }
  const size_t end = text.find(u'>', at);
  const size_t start = at + 1;
  // Moved on before the checks, so the caller's loop advances even when no tag comes back.
  at = end == std::u16string_view::npos ? text.size() : end + 1;
  // The first two tests keep text[start] in range; "<>" is refused because start equals end.
  if (end == std::u16string_view::npos || start >= end || text[start] == u'/' || text[start] == u'!' ||
      text[start] == u'?') {
    return std::nullopt;
  }
  size_t nameEnd = start;
  while (nameEnd < end && !IsBlank(text[nameEnd]) && text[nameEnd] != u'/') {
    ++nameEnd;
  }
  std::u16string_view name = text.substr(start, nameEnd - start);
  // Prefixes are dropped without looking up their namespace: "ds:Reference" and "Reference" both
  // give "Reference".
  if (const size_t colon = name.find(u':'); colon != std::u16string_view::npos) {
    name.remove_prefix(colon + 1);
  }
  return StartTag{name, text.substr(nameEnd, end - nameEnd)};
}

// The five predefined entities and character references a URI or Id may carry.
std::u16string Unescaped(std::u16string_view value) {
  static constexpr std::pair<std::u16string_view, char16_t> kEntities[] = {
      {u"&amp;", u'&'}, {u"&quot;", u'"'}, {u"&apos;", u'\''}, {u"&lt;", u'<'}, {u"&gt;", u'>'}};
  std::u16string out;
  // One pass over the input, never over the output: "&amp;lt;" becomes "&lt;" and not "<".
  for (size_t i = 0; i < value.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (value.substr(i).starts_with(entity)) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out += value[i++];
    }
  }
  return out;
}

// The value of the attribute with that (unprefixed) name, quoted either way.
std::optional<std::u16string> AttributeValue(std::u16string_view attributes, std::u16string_view name) {
  for (size_t at = attributes.find(name); at != std::u16string_view::npos; at = attributes.find(name, at + 1)) {
    // A blank must stand in front, so "URI" is not found at the end of a prefixed name such as
    // "x:URI".
    if (at == 0 || !IsBlank(attributes[at - 1])) {
      continue;
    }
    size_t i = at + name.size();
    while (i < attributes.size() && IsBlank(attributes[i])) {
      ++i;
    }
    if (i >= attributes.size() || attributes[i] != u'=') {
      continue;
    }
    ++i;
    while (i < attributes.size() && IsBlank(attributes[i])) {
      ++i;
    }
    if (i >= attributes.size() || (attributes[i] != u'"' && attributes[i] != u'\'')) {
      continue;
    }
    // The value closes only at the kind of quote that opened it, so the other kind may stand
    // inside.
    const size_t close = attributes.find(attributes[i], i + 1);
    if (close == std::u16string_view::npos) {
      return std::nullopt;
    }
    return Unescaped(attributes.substr(i + 1, close - i - 1));
  }
  return std::nullopt;
}

// "http://www.w3.org/2001/04/xmlenc#sha256" gives "SHA-256", "...#sha3-256" "SHA3-256".
std::u16string AlgorithmName(const std::u16string& uri) {
  const size_t hash = uri.rfind(u'#');
  std::u16string name = hash == std::u16string::npos ? uri : uri.substr(hash + 1);
  for (char16_t& c : name) {
    if (c >= u'a' && c <= u'z') {
      c = static_cast<char16_t>(c - u'a' + u'A');
    }
  }
  // "SHA256" gets its dash here, while "SHA3-256" already has one and stays as it is.
  if (name.starts_with(u"SHA") && name.size() > 3 && name[3] >= u'0' && name[3] <= u'9' &&
      name.find(u'-') == std::u16string::npos) {
    return name.substr(0, 3) + u"-" + name.substr(3);
  }
  return name;
}

}  // namespace

std::u16string ReferenceDigestAlgorithmName(const std::u16string& document, const std::u16string& uri) {
  const std::u16string_view text = document;
  bool inReference = false;
  for (size_t at = text.find(u'<'); at != std::u16string_view::npos; at = text.find(u'<', at)) {
    const std::optional<StartTag> tag = ReadStartTag(text, at);
    if (!tag) {
      continue;
    }
    if (tag->localName == u"Reference") {
      // An absent URI attribute equals no `uri`, not even an empty one. End tags are skipped, so
      // the answer holds until the next Reference start tag.
      inReference = AttributeValue(tag->attributes, u"URI") == uri;
    } else if (inReference && tag->localName == u"DigestMethod") {
      const std::optional<std::u16string> algorithm = AttributeValue(tag->attributes, u"Algorithm");
      return algorithm ? AlgorithmName(*algorithm) : std::u16string();
    }
  }
  return {};
}

bool IsSignedPropertiesId(const std::u16string& document, const std::u16string& id) {
  const std::u16string_view text = document;
  for (size_t at = text.find(u'<'); at != std::u16string_view::npos; at = text.find(u'<', at)) {
    const std::optional<StartTag> tag = ReadStartTag(text, at);
    if (tag && tag->localName == u"SignedProperties" && AttributeValue(tag->attributes, u"Id") == id) {
      return true;
    }
  }
  return false;
}

std::u16string RootElementId(const std::u16string& text) {
  QXmlStreamReader reader(QString::fromStdU16String(text));
  while (!reader.atEnd()) {
    // A reader error also ends the loop, so text that breaks before its first element gives an
    // empty Id.
    if (reader.readNext() == QXmlStreamReader::StartElement) {
      return reader.attributes().value(QStringLiteral("Id")).toString().toStdU16String();
    }
  }
  return {};
}
