// DOM parse of the stored document with its repair pass, and the tree walks callers use: the Id
// search and the count of same-named siblings.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include "AsciiCase.h"
#include "FileUrl.h"
#include "KZ4Convert.h"
#include "KZ4File.h"
#include "KZ4XML.h"
#include "KZ4XMLCodes.h"
#include "WholeFile.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

namespace {

using xercesc::DOMNode;
using xercesc::XercesDOMParser;

// The bytes an address names, read by us rather than by the parser: its own URL access has no
// TLS checks and no bound on size. Nothing for an address we cannot read.
std::optional<std::vector<unsigned char>> ReadAddress(std::string_view address) {
  if (const auto path = kz4::files::FileUrlToPath(address)) {
    std::vector<unsigned char> bytes;
    if (kz4::files::ReadWholeFile(path->c_str(), bytes) != kz4::files::ReadStatus::kOk) {
      return std::nullopt;
    }
    return bytes;
  }
  std::string web;
  for (const std::string_view scheme :
       {std::string_view("http://"), std::string_view("https://")}) {
    if (kz4::text::StartsWithNoCase(address, scheme)) {
      // The downloader takes the scheme in lower case only.
      web = std::string(scheme) + std::string(address.substr(scheme.size()));
    }
  }
  std::vector<unsigned char> body;
  if (web.empty() || !KZ4File().GetFileViaHttp(web.c_str(), body)) {
    return std::nullopt;
  }
  return body;
}

// Parses bytes from memory. True when a document was built without a counted error; every
// exception the parse raises (parser, SAX, DOM or memory) is a failed parse.
bool ParseBytes(XercesDOMParser& parser, const void* bytes, size_t length,
                const std::u16string& systemId) {
  try {
    xercesc::MemBufInputSource input(static_cast<const XMLByte*>(bytes), length,
                                     kz4::xml::XmlPtr(systemId), false);
    parser.parse(input);
  } catch (...) {
    return false;
  }
  return parser.getErrorCount() == 0 && parser.getDocument() != nullptr;
}

// The node after `node` in document order, without leaving the children of `stop` (null: the
// whole tree). Iterative, so that a deeply nested document cannot exhaust the stack.
DOMNode* NextInDocumentOrder(DOMNode* node, const DOMNode* stop) {
  if (DOMNode* child = node->getFirstChild()) {
    return child;
  }
  for (; node != nullptr && node != stop; node = node->getParentNode()) {
    if (DOMNode* sibling = node->getNextSibling()) {
      return sibling;
    }
  }
  return nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Calls found(begin, end) for every "SR<digits>ER" in the text. Two such runs never overlap:
// one starts with "SR", and the rest of a run ("R", digits, "ER") holds no "S".
template <typename Found>
void ForEachPlaceholderShape(std::string_view text, Found found) {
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

bool NeedsPlaceholder(unsigned char c) {
  if (c == '\t' || c == '\n' || c == '\r') {
    return false;
  }
  return c < 0x20 || c > 0x7F || c == '%' || c == '&' || c == '<' || c == '>';
}

// The placeholders of one repair pass, looked up by their text. Entry k stands for entry k of
// both work lists; `restored` marks the entries already put back.
struct PutBackState {
  std::unordered_map<std::string_view, size_t> index;
  std::vector<bool> restored;
  size_t pending = 0;
};

// Puts the replaced bytes back into a value. Each placeholder's first occurrence is replaced and
// the placeholder is then done; a placeholder put back elsewhere already stays as it is. The
// result equals replacing placeholder after placeholder in list order, since no replaced byte
// is a letter or digit of a placeholder.
bool PutBack(std::string& value, PutBackState& state, const std::vector<unsigned char>& bytes) {
  std::string result;
  size_t copied = 0;
  ForEachPlaceholderShape(value, [&](size_t begin, size_t end) {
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

bool IsIdAttributeName(const XMLCh* name) {
  const std::string narrow = kz4::xml::FromXml(name);
  return narrow.size() == 2 && (narrow[0] == 'i' || narrow[0] == 'I') &&
         (narrow[1] == 'd' || narrow[1] == 'D');
}

bool CarriesId(const DOMNode* element, const char* id) {
  const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
  if (attributes == nullptr) {
    return false;
  }
  for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
    const DOMNode* attribute = attributes->item(i);
    if (IsIdAttributeName(attribute->getNodeName()) &&
        kz4::xml::FromXml(attribute->getNodeValue()) == id) {
      return true;
    }
  }
  return false;
}

std::string Utf8NodeName(const DOMNode* node) {
  const auto* name = reinterpret_cast<const char16_t*>(node->getNodeName());
  uint32_t size = 0;
  if (!KZ4Convert::UTF162UTF8(name, nullptr, &size)) {
    return std::string();
  }
  std::vector<char> block(static_cast<size_t>(size) + 1, '\0');
  if (!KZ4Convert::UTF162UTF8(name, block.data(), &size)) {
    return std::string();
  }
  return std::string(block.data());
}

}  // namespace

bool KZ4XML::Parse() {
  try {
    if (m_narrowDocument == nullptr && m_wideDocument == nullptr) {
      m_error.SetLastError(KZ4ER_XML_NO_DOCUMENT, nullptr);
      return false;
    }
    if (m_narrowDocument == nullptr) {  // UTF-16 text or address: not provided
      m_error.SetLastError(KZ4ER_NOT_IMPLEMENTED, nullptr);
      return false;
    }
    if (m_isAddress) {
      const std::optional<std::vector<unsigned char>> bytes = ReadAddress(m_narrowDocument);
      xercesc::HandlerBase fatalErrorsRaise;  // outlives the parser that points to it
      kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
      parser->setValidationScheme(XercesDOMParser::Val_Never);
      parser->setDoNamespaces(true);
      parser->setErrorHandler(&fatalErrorsRaise);
      if (!bytes ||
          !ParseBytes(*parser, bytes->data(), bytes->size(), kz4::xml::ToXml(m_narrowDocument))) {
        m_error.SetLastError(KZ4ER_XML_NOT_WELL_FORMED, nullptr);
        return false;
      }
      m_error.SetLastError(KZ4ER_OK, nullptr);
      return true;
    }
    kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
    parser->setValidationScheme(XercesDOMParser::Val_Never);
    parser->setDoNamespaces(true);
    parser->setDoSchema(true);
    parser->setValidationSchemaFullChecking(true);
    const char* start = m_narrowDocument;
    while (*start == ' ') {
      ++start;
    }
    if (!ParseBytes(*parser, start, std::strlen(start), u"BufID")) {
      m_error.SetLastError(KZ4ER_XML_NOT_WELL_FORMED, nullptr);
      if (ChangeErrrorChars(m_narrowDocument, parser.get()) == -1) {
        return false;
      }
    }
    m_error.SetLastError(KZ4ER_OK, nullptr);
    return true;
  } catch (...) {
    m_error.SetLastError(KZ4ER_XML_NOT_WELL_FORMED, nullptr);
    return false;
  }
}

int KZ4XML::ChangeErrrorChars(const char* text, xercesc::XercesDOMParser* parser) {
  try {
    m_replacedBytes.clear();
    m_placeholders.clear();
    if (text == nullptr) {
      return -1;
    }
    const std::string_view whole(text);
    const size_t last = whole.rfind('>');
    const size_t first = whole.find('<');
    // Without a '<' before the last '>' no element can parse, whatever is copied.
    if (last == std::string_view::npos || first == std::string_view::npos || first > last) {
      return -1;
    }
    // Numbers whose placeholder the text already holds; a placeholder never has leading zeros,
    // so the digits are kept as written.
    std::unordered_set<std::string_view> taken;
    ForEachPlaceholderShape(whole, [&](size_t begin, size_t end) {
      taken.insert(whole.substr(begin + 2, end - begin - 4));
      return true;
    });

    enum class State { kOutside, kTag, kApostropheValue, kQuoteValue };
    State state = State::kOutside;
    uint64_t counter = 1;
    std::string repaired;
    repaired.reserve(last - first + 1);
    for (size_t i = first; i <= last; ++i) {
      const char c = whole[i];
      bool markup = false;
      switch (state) {
        case State::kOutside:
          if (c == '<') {
            state = State::kTag;
            markup = true;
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
          markup = true;
          break;
        case State::kApostropheValue:
        case State::kQuoteValue:
          if (c == (state == State::kApostropheValue ? '\'' : '"')) {
            state = State::kTag;
            markup = true;
          }
          break;
      }
      if (markup || !NeedsPlaceholder(static_cast<unsigned char>(c))) {
        repaired.push_back(c);
        continue;
      }
      std::string number = std::to_string(counter++);
      while (taken.count(number) != 0) {
        number = std::to_string(counter++);
      }
      std::string placeholder = "SR" + number + "ER";
      repaired += placeholder;
      m_replacedBytes.push_back(static_cast<unsigned char>(c));
      m_placeholders.push_back(std::move(placeholder));
    }
    if (Parse(repaired.c_str(), parser) == -1) {
      return -1;
    }
    m_error.SetLastError(KZ4ER_OK, nullptr);
    return 1;
  } catch (...) {
    m_replacedBytes.clear();
    m_placeholders.clear();
    m_error.SetLastError(KZ4ER_XML_NOT_WELL_FORMED, nullptr);
    return -1;
  }
}

int KZ4XML::Parse(const char* text, xercesc::XercesDOMParser* parser) {
  int result = -1;
  try {
    kz4::xml::DomParserPtr owned;
    if (parser == nullptr) {
      owned = kz4::xml::CreateSafeDomParser();
      parser = owned.get();
    } else {
      kz4::xml::MakeSafe(*parser);  // a caller's parser reads the same outside text
    }
    parser->setValidationScheme(XercesDOMParser::Val_Never);
    parser->setDoNamespaces(true);
    parser->setDoSchema(false);
    parser->setValidationSchemaFullChecking(false);
    if (text != nullptr && ParseBytes(*parser, text, std::strlen(text), u"KZ4XMLObject buf")) {
      changeXml(parser->getDocument());
      result = m_placeholders.empty() ? 1 : -1;
    }
  } catch (...) {
    result = -1;
  }
  m_replacedBytes.clear();
  m_placeholders.clear();
  if (result == -1) {
    m_error.SetLastError(KZ4ER_XML_NOT_WELL_FORMED, nullptr);
  }
  return result;
}

int KZ4XML::changeXml(xercesc::DOMNode* node) {
  if (node == nullptr || m_placeholders.empty()) {
    return 0;
  }
  PutBackState state;
  state.restored.assign(m_placeholders.size(), false);
  state.pending = m_placeholders.size();
  for (size_t k = 0; k < m_placeholders.size(); ++k) {
    state.index.emplace(m_placeholders[k], k);
  }
  for (DOMNode* child = node->getFirstChild(); child != nullptr && state.pending != 0;
       child = NextInDocumentOrder(child, node)) {
    if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
      xercesc::DOMNamedNodeMap* attributes = child->getAttributes();
      for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
        DOMNode* attribute = attributes->item(i);
        std::string value = kz4::xml::FromXml(attribute->getNodeValue());
        if (PutBack(value, state, m_replacedBytes) && !value.empty()) {
          attribute->setNodeValue(kz4::xml::XmlPtr(kz4::xml::ToXml(value)));
        }
      }
    } else if (child->getNodeType() == DOMNode::TEXT_NODE) {
      std::string value = kz4::xml::FromXml(child->getNodeValue());
      if (PutBack(value, state, m_replacedBytes) && !value.empty()) {
        child->setNodeValue(kz4::xml::XmlPtr(kz4::xml::ToXml(value)));
      }
    }
  }
  // The entries put back leave both lists, which stay in step.
  state.index.clear();  // its keys view the strings about to move
  size_t kept = 0;
  for (size_t k = 0; k < m_placeholders.size(); ++k) {
    if (!state.restored[k]) {
      if (kept != k) {
        m_placeholders[kept] = std::move(m_placeholders[k]);
        m_replacedBytes[kept] = m_replacedBytes[k];
      }
      ++kept;
    }
  }
  m_placeholders.resize(kept);
  m_replacedBytes.resize(kept);
  return 0;
}

int KZ4XML::GenerateNodeNumber(xercesc::DOMNode* node, const char* name) {
  if (node == nullptr) {
    return -1;
  }
  try {
    int count = 0;
    for (const DOMNode* sibling = node; sibling != nullptr; sibling = sibling->getNextSibling()) {
      if (name != nullptr && Utf8NodeName(sibling) == name) {
        ++count;
      }
    }
    return count;
  } catch (...) {
    return -1;
  }
}

xercesc::DOMElement* KZ4XML::FindElementById(xercesc::DOMNode* node, const char* id) {
  if (node == nullptr || id == nullptr) {
    return nullptr;
  }
  try {
    // The node, its following siblings and everything below them, depth first.
    const DOMNode* const stop = node->getParentNode();
    for (DOMNode* current = node; current != nullptr;
         current = NextInDocumentOrder(current, stop)) {
      if (current->getNodeType() == DOMNode::ELEMENT_NODE && CarriesId(current, id)) {
        return static_cast<xercesc::DOMElement*>(current);
      }
    }
  } catch (...) {
  }
  return nullptr;
}
