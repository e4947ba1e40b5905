#include "XmlParserSafety.h"

#include <memory>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "EntityExpansionBudget.h"
#include "LibrarySettings.h"
#include "ReaderBlockReuse.h"
#include "SafeEntityResolver.h"
#include "XmlText.h"

namespace kz4::xml {
namespace {

const char* const kTooDeep = kNestingLimitMessage;
static_assert(kMaxElementDepth == 1000, "keep the message in step with the limit");

std::string TooManyAttributesMessage(uint64_t limit) {
  return "element with more than the allowed " + std::to_string(limit) + " attributes";
}

// Element depth as the scanner reports starts and ends. The end of an empty element may come
// back through endElement (the DOM parser reports it so) or not, so a start remembers an empty
// element and closes it itself when no end arrived during the start.
class NestingCounter {
 public:
  void Reset() {
    m_depth = 0;
    m_pendingEmpty = false;
  }
  // True when this start goes deeper than allowed.
  bool Enter() { return ++m_depth > static_cast<int>(kMaxElementDepth); }
  template <typename ReportStart>
  void Started(bool isEmpty, ReportStart&& reportStart) {
    m_pendingEmpty = isEmpty;
    reportStart();
    if (m_pendingEmpty) {
      m_pendingEmpty = false;
      --m_depth;
    }
  }
  void Ended() {
    m_pendingEmpty = false;
    --m_depth;
  }

 private:
  int m_depth = 0;
  bool m_pendingEmpty = false;
};

// An external subset is never read, so once the DOCTYPE is behind, every general entity the
// text may use is declared (and an attribute list's defaults may use only those declared before
// it): a reference to any other is the scanner's fatal "entity not found",
// as in a document without a DTD, rather than a reference dropped from the text unsaid (what a
// reader of the external subset shows there is not what would be verified or signed).
void RefuseUndeclaredEntitiesFromHereOn(xercesc::XMLScanner& scanner) {
  scanner.setHasNoDTD(true);
}

// A DOM parser that stops with a fatal error at kMaxElementDepth or when entity references
// would produce more text than MaxEntityExpansionBytes().
class DepthLimitedDomParser final : public xercesc::XercesDOMParser {
 public:
  DepthLimitedDomParser() : XercesDOMParser(nullptr, &ReaderBlockReuse::Instance()) {}
  void startDocument() override {
    m_nesting.Reset();
    m_maxAttributes = MaxAttributesPerElement();
    m_entityBudget.Start(*getScanner());
    XercesDOMParser::startDocument();
  }
  void entityDecl(const xercesc::DTDEntityDecl& entity, const bool isPEDecl,
                  const bool isIgnored) override {
    m_entityBudget.Declared(entity);
    XercesDOMParser::entityDecl(entity, isPEDecl, isIgnored);
  }
  void doctypeDecl(const xercesc::DTDElementDecl& root, const XMLCh* const publicId,
                   const XMLCh* const systemId, const bool hasIntSubset,
                   const bool hasExtSubset) override {
    XercesDOMParser::doctypeDecl(root, publicId, systemId, hasIntSubset, hasExtSubset);
    if (!hasIntSubset) {
      RefuseUndeclaredEntitiesFromHereOn(*getScanner());
    }
  }
  void endIntSubset() override {
    m_entityBudget.EndOfDeclarations(*getScanner());
    XercesDOMParser::endIntSubset();
    RefuseUndeclaredEntitiesFromHereOn(*getScanner());
  }
  void startAttList(const xercesc::DTDElementDecl& element) override {
    if (!m_entityBudget.AttributeListAllowed()) {
      getScanner()->emitError(xercesc::XMLErrs::XMLException_Fatal,
                              EntityExpansionBudget::AttributeListRefusal().c_str());
    }
    // The default values that follow are read now, with the declarations made so far.
    RefuseUndeclaredEntitiesFromHereOn(*getScanner());
    XercesDOMParser::startAttList(element);
  }
  void startElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId,
                    const XMLCh* const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs,
                    const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override {
    if (attrCount > m_maxAttributes) {
      // Before the element is built: the DOM adds each attribute by a search of those before.
      getScanner()->emitError(xercesc::XMLErrs::XMLException_Fatal,
                              TooManyAttributesMessage(m_maxAttributes).c_str());
    }
    if (m_nesting.Enter()) {
      // Counted as an error and, as a fatal one, ends the scan.
      getScanner()->emitError(xercesc::XMLErrs::XMLException_Fatal, kTooDeep);
    }
    m_nesting.Started(isEmpty, [&] {
      XercesDOMParser::startElement(decl, urlId, prefix, attrs, attrCount, isEmpty, isRoot);
    });
  }
  void endElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId, const bool isRoot,
                  const XMLCh* const prefix) override {
    m_nesting.Ended();
    XercesDOMParser::endElement(decl, urlId, isRoot, prefix);
  }

 private:
  NestingCounter m_nesting;
  EntityExpansionBudget m_entityBudget;
  uint64_t m_maxAttributes = kDefaultMaxAttributes;
};

// A SAX2 reader that stops at kMaxElementDepth. It cannot reach the scanner's error reporting,
// so it throws; LimitExceeded tells afterwards.
class DepthLimitedSax2Reader final : public xercesc::SAX2XMLReaderImpl {
 public:
  explicit DepthLimitedSax2Reader(xercesc::XMLGrammarPool* pool)
      : SAX2XMLReaderImpl(&ReaderBlockReuse::Instance(), pool) {
    SAX2XMLReaderImpl::setContentHandler(&m_noContent);
    SAX2XMLReaderImpl::setDeclarationHandler(&m_noContent);
  }

  // Without a content handler the reader stops receiving element events, and with them the
  // depth count: a reader that only validates keeps a handler that does nothing.
  void setContentHandler(xercesc::ContentHandler* const handler) override {
    SAX2XMLReaderImpl::setContentHandler(handler != nullptr ? handler : &m_noContent);
  }

  // The DTD events (entity and attribute-list declarations) reach the reader only while it has a
  // declaration handler, and the entity budget needs them: one that does nothing stays.
  void setDeclarationHandler(xercesc::DeclHandler* const handler) override {
    SAX2XMLReaderImpl::setDeclarationHandler(handler != nullptr ? handler : &m_noContent);
  }

  bool exceeded() const { return !m_refusal.empty(); }
  const std::string& refusal() const { return m_refusal; }

  void startDocument() override {
    m_nesting.Reset();
    m_refusal.clear();
    m_maxAttributes = MaxAttributesPerElement();
    if (xercesc::XMLScanner* scanner = ScannerOf(getValidator())) {
      m_entityBudget.Start(*scanner);
    }
    SAX2XMLReaderImpl::startDocument();
  }
  void entityDecl(const xercesc::DTDEntityDecl& entity, const bool isPEDecl,
                  const bool isIgnored) override {
    m_entityBudget.Declared(entity);
    SAX2XMLReaderImpl::entityDecl(entity, isPEDecl, isIgnored);
  }
  void doctypeDecl(const xercesc::DTDElementDecl& root, const XMLCh* const publicId,
                   const XMLCh* const systemId, const bool hasIntSubset,
                   const bool hasExtSubset) override {
    SAX2XMLReaderImpl::doctypeDecl(root, publicId, systemId, hasIntSubset, hasExtSubset);
    xercesc::XMLScanner* scanner = ScannerOf(getValidator());
    if (!hasIntSubset && scanner != nullptr) {
      RefuseUndeclaredEntitiesFromHereOn(*scanner);
    }
  }
  void endIntSubset() override {
    xercesc::XMLScanner* scanner = ScannerOf(getValidator());
    if (scanner != nullptr) {
      m_entityBudget.EndOfDeclarations(*scanner);
    }
    SAX2XMLReaderImpl::endIntSubset();
    if (scanner != nullptr) {
      RefuseUndeclaredEntitiesFromHereOn(*scanner);
    }
  }
  void startAttList(const xercesc::DTDElementDecl& element) override {
    if (!m_entityBudget.AttributeListAllowed()) {
      Refuse(EntityExpansionBudget::AttributeListRefusal());
    }
    // The default values that follow are read now, with the declarations made so far.
    if (xercesc::XMLScanner* scanner = ScannerOf(getValidator())) {
      RefuseUndeclaredEntitiesFromHereOn(*scanner);
    }
    SAX2XMLReaderImpl::startAttList(element);
  }
  void startElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId,
                    const XMLCh* const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs,
                    const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override {
    if (attrCount > m_maxAttributes) {
      Refuse(TooManyAttributesMessage(m_maxAttributes));
    }
    if (m_nesting.Enter()) {
      Refuse(kTooDeep);
    }
    m_nesting.Started(isEmpty, [&] {
      SAX2XMLReaderImpl::startElement(decl, urlId, prefix, attrs, attrCount, isEmpty, isRoot);
    });
  }
  void endElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId, const bool isRoot,
                  const XMLCh* const prefix) override {
    m_nesting.Ended();
    SAX2XMLReaderImpl::endElement(decl, urlId, isRoot, prefix);
  }

 private:
  // Stops the parse: the reader cannot reach the scanner's error reporting, so it throws, and
  // LimitExceeded tells a caller that swallowed the exception.
  [[noreturn]] void Refuse(const std::string& message) {
    m_refusal = message;
    throw xercesc::SAXParseException(XmlPtr(ToXml(message)), u"", u"BufID", 0, 0);
  }

  xercesc::DefaultHandler m_noContent;
  NestingCounter m_nesting;
  EntityExpansionBudget m_entityBudget;
  uint64_t m_maxAttributes = kDefaultMaxAttributes;
  std::string m_refusal;  // why the last parse was stopped; empty when it was not
};

xercesc::SecurityManager& ProcessSecurityManager() {
  static xercesc::SecurityManager manager;
  static const bool configured = (manager.setEntityExpansionLimit(kEntityExpansionLimit), true);
  (void)configured;
  return manager;
}

}  // namespace

void MakeSafe(xercesc::XercesDOMParser& parser) {
  parser.setLoadExternalDTD(false);
  parser.setLoadSchema(false);
  parser.setDisableDefaultEntityResolution(true);
  parser.setXMLEntityResolver(&ProcessEntityResolver());
  parser.setSecurityManager(&ProcessSecurityManager());
}

DomParserPtr CreateSafeDomParser() {
  DomParserPtr parser = std::make_unique<DepthLimitedDomParser>();
  MakeSafe(*parser);
  return parser;
}

Sax2ReaderPtr CreateSafeSax2Reader(xercesc::XMLGrammarPool* pool) {
  auto reader = std::make_unique<DepthLimitedSax2Reader>(pool);
  MakeSafe(*reader);
  return reader;
}

uint64_t MaxAttributesPerElement() {
  return kz4::settings::LookupPositive("KZ4_XML_MAX_ATTRIBUTES").value_or(kDefaultMaxAttributes);
}

bool HoldsTheLimits(const xercesc::XercesDOMParser& parser) {
  return dynamic_cast<const DepthLimitedDomParser*>(&parser) != nullptr;
}

bool LimitExceeded(const xercesc::SAX2XMLReader& reader) {
  const auto* limited = dynamic_cast<const DepthLimitedSax2Reader*>(&reader);
  return limited != nullptr && limited->exceeded();
}

std::string LimitExceededMessage(const xercesc::SAX2XMLReader& reader) {
  const auto* limited = dynamic_cast<const DepthLimitedSax2Reader*>(&reader);
  return limited != nullptr ? limited->refusal() : std::string();
}

void MakeSafe(xercesc::SAX2XMLReaderImpl& reader) {
  using xercesc::XMLUni;
  reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
  reader.setFeature(XMLUni::fgXercesLoadSchema, false);
  reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
  reader.setXMLEntityResolver(&ProcessEntityResolver());
  reader.setProperty(XMLUni::fgXercesSecurityManager, &ProcessSecurityManager());
}

}  // namespace kz4::xml
