// The document core of KZ4XMLObject: life cycle, loading from text, from DER and from a file, the
// way back to text and DER, and the text conversions for the DOM.
#include "KZ4XMLObject.h"

#include <cstring>
#include <optional>
#include <string_view>
#include <variant>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "AddressReader.h"
#include "Asn1Node.h"
#include "Asn1Xml.h"
#include "FirstFatalError.h"
#include "KZ4XMLCodes.h"
#include "LastError.h"
#include "Utf.h"
#include "XmlParserSafety.h"
#include "XmlPassCount.h"
#include "XmlRepair.h"
#include "XmlText.h"
#include "XmlWellFormed.h"

namespace {

// The serialised text's first buffer, grown by doubling. Most texts written are a signature's
// parts of a few kilobytes; a large first block for each of them makes the heap grow and shrink
// back (brk and page faults) on every signature.
constexpr XMLSize_t kSerializeInitialCapacity = 8 * 1024;

// Releases what a DOM implementation creates.
struct DomReleaser {
  template <typename T>
  void operator()(T* object) const {
    object->release();
  }
};

// A character reference to half of a surrogate pair: no parser takes it. Xerces-C's iconv-based
// transcoders (ISO-8859-2, windows-1250, ...) write one when they meet a character beyond the
// basic plane that the encoding lacks: they drop the pair's first half and refer to the second.
bool HoldsSurrogateReference(std::string_view text) {
  for (size_t at = text.find("&#x"); at != std::string_view::npos; at = text.find("&#x", at + 3)) {
    const std::string_view digits = text.substr(at + 3, 5);
    if (digits.size() == 5 && (digits[0] == 'D' || digits[0] == 'd') &&
        std::string_view("89ABCDEFabcdef").find(digits[1]) != std::string_view::npos &&
        digits[4] == ';') {
      return true;
    }
  }
  return false;
}

}  // namespace

KZ4XMLObject::KZ4XMLObject() : m_root(nullptr) {}

KZ4XMLObject::KZ4XMLObject(const KZ4XMLObject& /*other*/) : KZ4XMLObject() {}

KZ4XMLObject& KZ4XMLObject::operator=(const KZ4XMLObject& /*other*/) { return *this; }

KZ4XMLObject::~KZ4XMLObject() { release(); }

void KZ4XMLObject::release() {
  m_root = nullptr;
  m_parser.reset();  // the document it built goes with it
}

void KZ4XMLObject::setDoc(xercesc::DOMNode* node) {
  release();
  m_root = node;
}

xercesc::DOMNode* KZ4XMLObject::getDoc() const { return m_root; }

xercesc::DOMDocument* KZ4XMLObject::getDocument() const {
  if (m_root == nullptr || m_root->getNodeType() != xercesc::DOMNode::DOCUMENT_NODE) {
    return nullptr;
  }
  return static_cast<xercesc::DOMDocument*>(m_root);
}

int KZ4XMLObject::parseText(const char* text, bool strict) {
  release();
  m_parseFailure.clear();
  kz4::xml::FirstFatalError firstFatal;
  try {
    m_parser = kz4::xml::CreateSafeDomParser();
    m_parser->setValidationScheme(xercesc::XercesDOMParser::Val_Never);
    m_parser->setDoNamespaces(strict);
    m_parser->setDoSchema(false);
    m_parser->setValidationSchemaFullChecking(false);
    if (strict) {
      m_parser->setErrorHandler(&firstFatal);
    }
    if (text != nullptr) {
      // No encoding is forced: the text's declaration names it, else it is read as UTF-8.
      const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text),
                                             std::strlen(text), "KZ4XMLObject buf", false);
      kz4::xml::CountPass(std::strlen(text));
      m_parser->parse(input);
      // A fatal error stops the parser without an exception; only the strict form refuses
      // the partial document it leaves.
      if (!strict || m_parser->getErrorCount() == 0) {
        m_root = m_parser->getDocument();
      }
    }
  } catch (...) {
    m_root = nullptr;
  }
  if (m_parser) {
    m_parser->setErrorHandler(nullptr);  // the parser outlives the handler
  }
  if (m_root == nullptr) {
    m_parseFailure = firstFatal.first();
    kz4::win::SetLastError(KZ4ER_XML_NOT_WELL_FORMED);  // the thread's last error
    return -1;
  }
  return 1;
}

int KZ4XMLObject::setXml(const char* text, bool strict) { return parseText(text, strict); }

bool KZ4XMLObject::readsOnlyWithMarkupAsText(const char* text) {
  if (text == nullptr) {
    return false;
  }
  // The first pass hides only bytes without markup meaning; a text it loads needs no markup
  // character taken as text.
  KZ4XMLObject reading;
  if (reading.setXml(text, true) > 0) {
    return false;
  }
  const Cleaned otherBytes = reading.loadCleaned(text, true, false);
  if (otherBytes == Cleaned::kLoaded || otherBytes == Cleaned::kNoElement) {
    return false;
  }
  return reading.loadCleaned(text, true, true) == Cleaned::kLoaded;
}

KZ4XMLObject::Cleaned KZ4XMLObject::loadCleaned(const char* text, bool strict, bool hideMarkup) {
  const kz4::xml::MarkupCharacters markup =
      hideMarkup ? kz4::xml::MarkupCharacters::kHide : kz4::xml::MarkupCharacters::kKeep;
  Cleaned outcome = Cleaned::kNotPutBack;
  try {
    std::string cleaned;
    if (!kz4::xml::HideRefusedBytes(text, kz4::xml::LineBreaks::kHide, markup, cleaned,
                                    m_replacedCharacters, m_markers)) {
      return Cleaned::kNoElement;
    }
    // A strict parse of these very bytes has failed already.
    if (strict && m_markers.empty() && cleaned.size() == std::strlen(text)) {
      outcome = Cleaned::kNotParsed;
    } else if (parseText(cleaned.c_str(), strict) < 0) {
      outcome = Cleaned::kNotParsed;
    } else {
      restoreMarkers(m_root);
      outcome = m_markers.empty() ? Cleaned::kLoaded : Cleaned::kNotPutBack;
    }
  } catch (...) {
    // Out of memory or a DOM error while putting characters back: the given text decides.
  }
  m_replacedCharacters.clear();
  m_markers.clear();
  return outcome;
}

bool KZ4XMLObject::loadsStrictly(const char* text) {
  // setXml reads the text up to its first zero byte, and so does the check.
  return (text != nullptr && kz4::xml::IsNamespaceWellFormed(text)) ||
         KZ4XMLObject().setXml(text, true) >= 0;
}

void KZ4XMLObject::restoreMarkers(xercesc::DOMNode* node) {
  // Called with the document node, so every element and text node lies below it.
  kz4::xml::RestoreHiddenBytes(node, m_replacedCharacters, m_markers);
}

int KZ4XMLObject::setBer(const std::vector<unsigned char>& der) {
  try {
    std::string xml;
    {
      Asn1Node root;
      if (Asn1ParseDer(root, der) != 0) {
        return -1;  // before any parse: the current document stays
      }
      xml = Asn1TreeToXml(root);
    }
    return setXml(xml.c_str(), true) < 0 ? -1 : 1;
  } catch (...) {
    return -1;
  }
}

int KZ4XMLObject::loadFile(const char* path) {
  if (path == nullptr || *path == '\0') {
    return -1;
  }
  const std::string_view given(path);
  kz4::address::Rule rule;
  rule.webLetters = kz4::address::WebLetters::kLowerCase;
  rule.fileBound = kz4::address::FileBound::kWholeFile;
  const std::optional<kz4::address::Address> address = kz4::address::Recognise(given, rule);
  // Never downloaded: the object reads local files only.
  if (address && address->scheme != kz4::address::Scheme::kFile) {
    return -2;
  }
  try {
    kz4::address::Result read =
        kz4::address::ReadFile(address ? address->target : std::string(given), rule.fileBound);
    auto* bytes = std::get_if<kz4::address::Bytes>(&read);
    if (bytes == nullptr) {
      return -2;
    }
    bytes->push_back(0);  // the text ends at the first zero byte of the file, if any
    return setXml(reinterpret_cast<const char*>(bytes->data()), true) < 0 ? -3 : 0;
  } catch (...) {
    return -2;
  }
}

std::string KZ4XMLObject::getXml() const {
  return m_root != nullptr ? SerializeNode(m_root) : std::string();
}

std::vector<unsigned char> KZ4XMLObject::getBer() const {
  if (m_root == nullptr) {
    return {};
  }
  try {
    return XmlNodeToDer(m_root);
  } catch (...) {
    return {};
  }
}

std::string SerializeNode(const xercesc::DOMNode* node) {
  if (node == nullptr) {
    return {};
  }
  try {
    using xercesc::XMLUni;
    xercesc::DOMImplementation* implementation =
        xercesc::DOMImplementationRegistry::getDOMImplementation(u"LS");
    if (implementation == nullptr) {
      return {};
    }
    const std::unique_ptr<xercesc::DOMLSSerializer, DomReleaser> serializer(
        implementation->createLSSerializer());
    const std::unique_ptr<xercesc::DOMLSOutput, DomReleaser> output(
        implementation->createLSOutput());
    xercesc::DOMConfiguration* config = serializer->getDomConfig();
    for (const XMLCh* parameter :
         {XMLUni::fgDOMWRTFormatPrettyPrint, XMLUni::fgDOMWRTNormalizeCharacters}) {
      if (config->canSetParameter(parameter, false)) {
        config->setParameter(parameter, false);
      }
    }
    // The output's encoding stays unset, so the document's own encoding is written. The target
    // grows while it is written, so one pass holds the whole text of any longer document.
    xercesc::MemBufFormatTarget target(kSerializeInitialCapacity);
    output->setByteStream(&target);
    if (!serializer->write(node, output.get())) {
      return {};
    }
    std::string text(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    // A character beyond the basic plane that the document's encoding broke: written again in
    // UTF-8 (declared so), which holds every character and which the parser reads alike.
    if (HoldsSurrogateReference(text)) {
      target.reset();
      output->setEncoding(u"UTF-8");
      if (!serializer->write(node, output.get())) {
        return {};
      }
      text.assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    }
    return text;
  } catch (...) {
    return {};
  }
}

std::string Utf8ToAnsiText(const std::string& utf8) {
  // Read as the narrow text it stands for: up to its first zero byte.
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.c_str());
  if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    p += 3;
  }
  std::u16string units;
  while (*p != 0) {
    const unsigned char lead = *p++;
    if ((lead & 0xC0) == 0x80) {
      continue;  // a continuation byte left over from a sequence
    }
    if (lead < 0x80) {
      units.push_back(lead);
      continue;
    }
    const size_t follow = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 0;
    // Beyond the basic plane (F0 to F7) and the bytes F8 to FF give one '?'. So does a sequence
    // cut short by the end or by a byte that does not continue it; each byte is checked before
    // the next is read, so the zero at the end is never passed.
    bool complete = follow != 0;
    for (size_t i = 0; complete && i < follow; ++i) {
      complete = (p[i] & 0xC0) == 0x80;
    }
    if (!complete) {
      units.push_back(u'?');
      continue;
    }
    char16_t unit = 0;
    if (follow == 1) {
      unit = static_cast<char16_t>(((lead & 0x1F) << 6) | (p[0] & 0x3F));
    } else {
      unit = static_cast<char16_t>(((lead & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F));
    }
    units.push_back(unit);
    p += follow;
  }
  // The system conversion: a unit that is no character (a lone surrogate) becomes U+FFFD.
  return kz4::text::ToUtf8Lenient(units);
}

std::u16string TextToXmlString(const char* text) {
  return kz4::xml::ToXml(text != nullptr ? std::string_view(text) : std::string_view());
}
