#include "XmlCanonicalisers.h"

#include <algorithm>
#include <string_view>
#include <vector>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>

#include "CanonicalTextForm.h"
#include "KZ4XML.h"
#include "KZ4XMLObject.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The position just after the first `end` at or after `from`, or the end of the text.
size_t SkipPast(const std::string& text, size_t from, std::string_view end) {
  const size_t found = text.find(end, from);
  return found == std::string::npos ? text.size() : found + end.size();
}

// The position of the ">" that closes the markup going on at `from`, quoted values passed over;
// with stopAtBracket, also of a "[" (the internal subset of a document type declaration, whose
// own declarations and comments are then read as markup of their own). npos when there is none.
size_t FindMarkupEnd(const std::string& text, size_t from, bool stopAtBracket) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      }
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>' || (stopAtBracket && c == '[')) {
      return i;
    }
  }
  return std::string::npos;
}

// Appends the markup that starts with the "<" at `open` to `out`, an empty-element tag written
// as start tag and end tag, and returns the position after it.
size_t CopyMarkup(const std::string& text, size_t open, std::string& out) {
  const std::string_view rest(text.data() + open, text.size() - open);
  size_t next = 0;
  if (rest.starts_with("<!--")) {
    next = SkipPast(text, open + 4, "-->");
  } else if (rest.starts_with("<![CDATA[")) {
    next = SkipPast(text, open + 9, "]]>");
  } else if (rest.starts_with("<?")) {
    next = SkipPast(text, open + 2, "?>");
  } else {
    const bool declaration = rest.starts_with("<!");
    const size_t close = FindMarkupEnd(text, open + 1, declaration);
    next = close == std::string::npos ? text.size() : close + 1;
    const bool startTag = !declaration && !rest.starts_with("</");
    if (startTag && close != std::string::npos && text[close - 1] == '/') {
      size_t nameEnd = open + 1;
      while (nameEnd < close - 1 && !IsXmlSpace(text[nameEnd]) && text[nameEnd] != '/') {
        ++nameEnd;
      }
      if (nameEnd > open + 1) {
        out.append(text, open, close - 1 - open);
        out += "></";
        out.append(text, open + 1, nameEnd - open - 1);
        out += '>';
        return next;
      }
    }
  }
  out.append(text, open, next - open);
  return next;
}

// The namespace declarations on the elements below node, counted with an explicit stack so that
// a deeply nested text cannot exhaust the call stack.
size_t CountNamespaceDeclarations(const xercesc::DOMNode* node) {
  size_t count = 0;
  std::vector<const xercesc::DOMNode*> pending{node};
  while (!pending.empty()) {
    const xercesc::DOMNode* current = pending.back();
    pending.pop_back();
    if (current->getNodeType() == xercesc::DOMNode::ELEMENT_NODE) {
      const xercesc::DOMNamedNodeMap* attributes = current->getAttributes();
      for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        const std::string name = kz4::xml::FromXml(attributes->item(i)->getNodeName());
        if (name == "xmlns" || name.starts_with("xmlns:")) {
          ++count;
        }
      }
    }
    for (const xercesc::DOMNode* child = current->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
      pending.push_back(child);
    }
  }
  return count;
}

size_t CountOccurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// True when loading the DOM serialiser's text once more, dropping repeated declarations and
// serialising again must give the same text, so that the second round can be left out. The
// first round's document loaded cleanly (no repair pass) and holds `declarations` namespace
// declarations, none repeating one in scope. The text qualifies only when every part of it is
// written back as it was read:
// - no "&" (no escaped character, character or entity reference), no "<!" (no DOCTYPE, CDATA
//   section or comment) and no "]]>", whose forms the serialiser may write otherwise than it
//   read them, or not loadable;
// - no carriage return anywhere (read back as a line feed), and no tab or line feed inside a
//   tag (an attribute value would read them back as blanks); processing instructions keep
//   every byte;
// - no declaration the serialiser added of its own: the text names exactly as many as the
//   document holds, so reading it back finds none repeated.
bool SecondRoundChangesNothing(const std::string& serialised, size_t declarations) {
  if (serialised.find_first_of("&\r") != std::string::npos ||
      serialised.find("<!") != std::string::npos || serialised.find("]]>") != std::string::npos) {
    return false;
  }
  for (size_t open = serialised.find('<'); open != std::string::npos;
       open = serialised.find('<', open + 1)) {
    // A ">" inside a quoted attribute value does not end the tag.
    const bool instruction = serialised.compare(open, 2, "<?") == 0;
    const size_t close =
        instruction ? serialised.find("?>", open) : FindMarkupEnd(serialised, open + 1, false);
    if (close == std::string::npos) {
      return false;
    }
    const std::string_view markup(serialised.data() + open, close - open);
    if (!instruction && markup.find_first_of("\t\n") != std::string_view::npos) {
      return false;
    }
    open = close;
  }
  return CountOccurrences(serialised, " xmlns=") + CountOccurrences(serialised, " xmlns:") ==
         declarations;
}

// A namespace declaration read from a start tag: its name ("xmlns" or "xmlns:p"), the value
// between its quotes and the depth of its element.
struct DeclarationInScope {
  std::string_view name;
  std::string_view value;
  size_t depth;
};

// Reads the attributes of the start tag text[open, close) (close at its ">"), removing from the
// copy in `out` (text up to `copied` is in it) each namespace declaration that repeats the one in
// scope, as the DOM rounds remove it, and taking the others into scope. False for a tag not
// written as name, then blank-separated name="value" pairs, then an optional "/", or for a
// declaration written twice on one element (which does not load, and must not be made to).
// `widestTag` grows to the tag's attribute count as written plus the declarations in scope
// from its ancestors: the parser's limit judges the tag as written, not as shortened, and the
// DOM rounds may write an ancestor's declaration again on it.
bool TakeDeclarations(const std::string& text, size_t open, size_t close, size_t depth,
                      std::vector<DeclarationInScope>& scope, std::string& out, size_t& copied,
                      size_t& widestTag) {
  const size_t inherited = scope.size();
  widestTag = std::max(widestTag, inherited);
  const std::string_view tag(text.data(), close);
  size_t at = tag.find_first_of(" /", open + 1);
  if (at == std::string_view::npos) {
    return true;
  }
  size_t attributes = 0;
  while (true) {
    const size_t blank = at;
    while (at < close && tag[at] == ' ') {
      ++at;
    }
    if (at == close || (tag[at] == '/' && at + 1 == close)) {
      widestTag = std::max(widestTag, inherited + attributes);
      return true;
    }
    if (at == blank) {
      return false;
    }
    const size_t nameStart = at;
    const size_t equals = tag.find('=', at);
    if (equals == std::string_view::npos) {
      return false;
    }
    size_t nameEnd = equals;
    while (nameEnd > nameStart && tag[nameEnd - 1] == ' ') {
      --nameEnd;
    }
    const std::string_view name = tag.substr(nameStart, nameEnd - nameStart);
    size_t quote = equals + 1;
    while (quote < close && tag[quote] == ' ') {
      ++quote;
    }
    if (quote >= close || (tag[quote] != '"' && tag[quote] != '\'')) {
      return false;
    }
    const size_t valueEnd = tag.find(tag[quote], quote + 1);
    if (valueEnd == std::string_view::npos || name.empty() ||
        name.find_first_of(" =\"'") != std::string_view::npos) {
      return false;
    }
    at = valueEnd + 1;
    ++attributes;
    if (name != "xmlns" && !name.starts_with("xmlns:")) {
      continue;
    }
    const std::string_view value = tag.substr(quote + 1, valueEnd - quote - 1);
    const auto inScope =
        std::find_if(scope.rbegin(), scope.rend(),
                     [name](const DeclarationInScope& d) { return d.name == name; });
    if (inScope != scope.rend() && inScope->depth == depth) {
      return false;
    }
    if (inScope != scope.rend() && inScope->value == value) {
      out.append(text, copied, blank - copied);
      copied = at;
    }
    // A dropped repeat is in scope at this element too, so that the same name written again on
    // it is seen as written twice.
    scope.push_back({name, value, depth});
  }
}

// The text as the DOM rounds of CanonicalizeXmlText would give it to the re-serialiser, made
// without them, for a text where that is sure: one element (no declaration, processing
// instruction, comment, DOCTYPE or CDATA section, nothing around the root) without the bytes
// SecondRoundChangesNothing leaves to the DOM ("&", a carriage return, "]]>", a tab or line feed
// inside a tag). Such a text reads back the same through the DOM serialiser except for the
// declarations that repeat one in scope, which are removed here as the DOM walk removes them.
// False for any other text; whether the text loads is left to the namespace-aware
// re-serialisation, which accepts what the DOM parse accepts.
bool WithoutDomRounds(const std::string& text, std::string& out) {
  if (text.empty() || text.front() != '<' || text.back() != '>' ||
      text.find_first_of("&\r") != std::string::npos || text.find("<!") != std::string::npos ||
      text.find("<?") != std::string::npos || text.find("]]>") != std::string::npos) {
    return false;
  }
  out.clear();
  out.reserve(text.size());
  std::vector<DeclarationInScope> scope;
  size_t depth = 0;
  size_t copied = 0;
  size_t widestTag = 0;
  const auto closeElement = [&scope, &depth] {
    while (!scope.empty() && scope.back().depth >= depth) {
      scope.pop_back();
    }
    --depth;
  };
  for (size_t open = text.find('<'); open != std::string::npos; open = text.find('<', open + 1)) {
    const size_t close = FindMarkupEnd(text, open + 1, false);
    if (close == std::string::npos ||
        std::string_view(text.data() + open, close - open).find_first_of("\t\n") !=
            std::string_view::npos) {
      return false;
    }
    if (text[open + 1] == '/') {
      if (depth == 0) {
        return false;
      }
      closeElement();
    } else {
      ++depth;
      if (!TakeDeclarations(text, open, close, depth, scope, out, copied, widestTag)) {
        return false;
      }
      if (text[close - 1] == '/') {
        closeElement();
      }
    }
    open = close;
  }
  if (widestTag > kz4::xml::MaxAttributesPerElement()) {
    return false;
  }
  out.append(text, copied);
  return true;
}

}  // namespace

void ExpandEmptyTags(std::string& text) {
  // One pass forward that knows where markup is, so that only the "/>" ending a start tag is
  // rewritten and the result cannot feed a later step.
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  size_t position = 0;
  while (position < text.size()) {
    const size_t open = text.find('<', position);
    if (open == std::string::npos) {
      out.append(text, position);
      break;
    }
    out.append(text, position, open - position);
    position = CopyMarkup(text, open, out);
  }
  text = std::move(out);
}

namespace {

void CanonicalizeXmlText(std::string& text, bool secondRoundAlways) {
  KZ4XML serialiser;
  std::string working;
  std::string canonical;
  // A fragment such as the engine writes itself skips both DOM rounds: one parse instead of
  // three, the same bytes.
  if (!secondRoundAlways && WithoutDomRounds(text, working) &&
      ReserialiseCheckedCanonically(serialiser, working, true, false, true, true, canonical) == 0) {
    text = std::move(canonical);
    return;
  }
  {
    KZ4XMLObject object;
    if (object.setXml(text.c_str(), true) < 0) {
      return;
    }
    object.removeRepeatedNamespaceDeclarations(nullptr, {}, {});
    working = object.getXml();
    // A second round that would give this very text back is left out.
    const bool secondRoundNeeded =
        secondRoundAlways || working.empty() ||
        !SecondRoundChangesNothing(working, CountNamespaceDeclarations(object.getDoc()));
    if (secondRoundNeeded) {
      // The DOM serialiser can write what does not load again (an entity value holding both
      // kinds of quote); the text then stays as it was given rather than become that.
      if (working.empty() || object.setXml(working.c_str(), true) < 0) {
        return;
      }
      object.removeRepeatedNamespaceDeclarations(nullptr, {}, {});
      working = object.getXml();
      if (working.empty()) {
        return;
      }
    }
  }
  if (ReserialiseCanonically(serialiser, working, true, true, false, true, true, canonical) == 0) {
    working = std::move(canonical);
  }
  text = std::move(working);
}

}  // namespace

void CanonicalizeXmlText(std::string& text) { CanonicalizeXmlText(text, false); }

void CanonicalizeXmlTextWithBothRounds(std::string& text) { CanonicalizeXmlText(text, true); }

void CanonicalizeAndStripProlog(std::string& text) {
  CanonicalizeXmlText(text);
  // "<?xml" and white space: the declaration, not a processing instruction such as
  // <?xml-stylesheet ...?> at the head of a text that did not load.
  if (text.size() < 6 || !text.starts_with("<?xml") || !IsXmlSpace(text[5])) {
    return;
  }
  const size_t close = text.find('>');
  if (close == std::string::npos) {
    return;
  }
  // The line break the re-serialiser writes after its declaration; a text that kept its own
  // declaration may have none, and then nothing of the document goes with it.
  size_t cut = close + 1;
  if (text.compare(cut, 2, "\r\n") == 0) {
    cut += 2;
  } else if (cut < text.size() && (text[cut] == '\n' || text[cut] == '\r')) {
    ++cut;
  }
  text.erase(0, cut);
}

void NormalizeNamespaceDeclarations(std::string& text) {
  KZ4XMLObject object;
  if (object.setXml(text.c_str(), true) < 0) {
    return;
  }
  // The marked declarations leave through the DOM. The serialiser writes each attribute as a
  // blank, name, "=" and quoted value, so this gives the text that cutting them out of the
  // serialised document gives, and cannot cut a wrong span when the document itself holds the
  // marker text.
  for (xercesc::DOMNode* node : object.markNamespaceDeclarations(nullptr)) {
    auto* const attribute = static_cast<xercesc::DOMAttr*>(node);
    attribute->getOwnerElement()->removeAttributeNode(attribute)->release();
  }
  std::string serialised = object.getXml();
  if (!serialised.empty()) {
    text = std::move(serialised);
  }
}
