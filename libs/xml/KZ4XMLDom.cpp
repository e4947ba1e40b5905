// DOM parse of the stored document, the repair pass a caller may ask for, and the tree walks
// callers use: the Id search and the count of same-named siblings.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include "AddressReader.h"
#include "BoundaryGuard.h"
#include "DocumentReadRecord.h"
#include "KZ4Convert.h"
#include "KZ4File.h"
#include "KZ4XML.h"
#include "KZ4XMLCodes.h"
#include "XmlParserSafety.h"
#include "XmlPassCount.h"
#include "XmlRepair.h"
#include "XmlText.h"
#include "XmlTreeWalk.h"
#include "XmlWellFormed.h"

namespace {

using xercesc::DOMNode;
using xercesc::XercesDOMParser;

// The bytes an address names, read by us rather than by the parser: its own URL access has no
// TLS checks and no bound on size. Nothing for an address we cannot read. What it read goes to a
// living DocumentReadRecord too.
std::optional<std::vector<unsigned char>> ReadAddress(std::string_view address) {
  constexpr kz4::address::Rule kLoadedAddresses{
      kz4::address::WebLetters::kAnyCase,   0, true, true, true,
      kz4::address::FileBound::kDocumentCap};
  const std::optional<kz4::address::Address> named =
      kz4::address::Recognise(address, kLoadedAddresses);
  if (!named) {
    return std::nullopt;
  }
  if (named->scheme == kz4::address::Scheme::kFile) {
    kz4::address::Result read = kz4::address::ReadFile(named->target, kLoadedAddresses.fileBound);
    if (read == kz4::address::Result(kz4::address::Failure::kFileEmpty)) {
      read = kz4::address::Bytes();  // an empty file is read, as zero bytes
    }
    auto* bytes = std::get_if<kz4::address::Bytes>(&read);
    if (bytes == nullptr) {
      return std::nullopt;
    }
    kz4::files::DocumentReadRecord::Read(address, bytes->data(), bytes->size());
    return std::move(*bytes);
  }
  // The downloader takes the scheme in lower case only, as the reader hands it on.
  std::vector<unsigned char> body;
  if (!KZ4File().GetFileViaHttp(named->target.c_str(), body)) {
    return std::nullopt;
  }
  kz4::files::DocumentReadRecord::Read(address, body.data(), body.size());
  return body;
}

// Parses bytes from memory. True when a document was built without a counted error; every
// exception the parse raises (parser, SAX, DOM or memory) is a failed parse.
bool ParseBytes(XercesDOMParser& parser, const void* bytes, size_t length,
                const std::u16string& systemId) {
  try {
    xercesc::MemBufInputSource input(static_cast<const XMLByte*>(bytes), length,
                                     kz4::xml::XmlPtr(systemId), false);
    kz4::xml::CountPass(length);
    parser.parse(input);
  } catch (...) {
    return false;
  }
  return parser.getErrorCount() == 0 && parser.getDocument() != nullptr;
}

bool CarriesId(const DOMNode* element, const char* id) {
  const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
  if (attributes == nullptr) {
    return false;
  }
  for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
    const DOMNode* attribute = attributes->item(i);
    if (kz4::xml::IsIdAttributeName(attribute->getNodeName()) &&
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

const std::vector<unsigned char>* KZ4XML::AddressBytes() {
  if (!m_addressRead && m_narrowDocument != nullptr) {
    m_addressRead = true;
    m_addressBytes = ReadAddress(m_narrowDocument);
  }
  return m_addressBytes ? &*m_addressBytes : nullptr;
}

bool KZ4XML::Parse() try {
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
      const std::vector<unsigned char>* bytes = AddressBytes();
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
    // Read as any conforming reader reads it, never repaired: what is verified or signed is what
    // every other reader shows.
    if (!ParseBytes(*parser, m_narrowDocument, std::strlen(m_narrowDocument), u"BufID")) {
      m_error.SetLastError(KZ4ER_XML_NOT_WELL_FORMED, nullptr);
      return false;
    }
    m_error.SetLastError(KZ4ER_OK, nullptr);
    return true;
  } catch (...) {
    m_error.SetLastError(KZ4ER_XML_NOT_WELL_FORMED, nullptr);
    return false;
  }
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::Parse", false);
}

int KZ4XML::ChangeErrrorChars(const char* text, xercesc::XercesDOMParser* parser) {
  return ChangeErrrorChars(text, parser, kz4::xml::MarkupCharacters::kHide);
}

int KZ4XML::ChangeErrrorChars(const char* text, xercesc::XercesDOMParser* parser,
                              kz4::xml::MarkupCharacters markup) try {
  try {
    m_replacedBytes.clear();
    m_placeholders.clear();
    if (text == nullptr) {
      return -1;
    }
    std::string repaired;
    if (!kz4::xml::HideRefusedBytes(text, kz4::xml::LineBreaks::kKeep, markup, repaired,
                                    m_replacedBytes, m_placeholders)) {
      return -1;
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
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::ChangeErrrorChars", -1);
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
    // A caller's own parser lacks our limits: our reader reads the text first.
    const bool readable = text != nullptr && (kz4::xml::HoldsTheLimits(*parser) ||
                                              kz4::xml::IsNamespaceWellFormed(text));
    if (readable && ParseBytes(*parser, text, std::strlen(text), u"KZ4XMLObject buf")) {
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
  kz4::xml::RestoreHiddenBytes(node, m_replacedBytes, m_placeholders);
  return 0;
}

int KZ4XML::GenerateNodeNumber(xercesc::DOMNode* node, const char* name) try {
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
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::GenerateNodeNumber", -1);
}

xercesc::DOMElement* KZ4XML::FindElementById(xercesc::DOMNode* node, const char* id) try {
  if (node == nullptr || id == nullptr) {
    return nullptr;
  }
  try {
    // The node, its following siblings and everything below them, depth first.
    const DOMNode* const stop = node->getParentNode();
    for (DOMNode* current = node; current != nullptr;
         current = kz4::xml::NextInDocumentOrder(current, stop)) {
      if (current->getNodeType() == DOMNode::ELEMENT_NODE && CarriesId(current, id)) {
        return static_cast<xercesc::DOMElement*>(current);
      }
    }
  } catch (...) {
  }
  return nullptr;
} catch (...) {
  return kz4::edge::Escaped("KZ4XML::FindElementById", static_cast<xercesc::DOMElement*>(nullptr));
}
