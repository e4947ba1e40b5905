#include "XmlParserSafety.h"

#include <memory>
#include <xercesc/framework/XMLErrorCodes.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "SafeEntityResolver.h"
#include "XmlText.h"

namespace kz4::xml {
namespace {

const char* const kTooDeep = kNestingLimitMessage;
static_assert(kMaxElementDepth == 1000, "keep the message in step with the limit");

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

// A DOM parser that stops with a fatal error at kMaxElementDepth.
class DepthLimitedDomParser final : public xercesc::XercesDOMParser {
 public:
  void startDocument() override {
    m_nesting.Reset();
    XercesDOMParser::startDocument();
  }
  void startElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId,
                    const XMLCh* const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs,
                    const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override {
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
};

// A SAX2 reader that stops at kMaxElementDepth. It cannot reach the scanner's error reporting,
// so it throws; NestingLimitExceeded tells afterwards.
class DepthLimitedSax2Reader final : public xercesc::SAX2XMLReaderImpl {
 public:
  explicit DepthLimitedSax2Reader(xercesc::XMLGrammarPool* pool)
      : SAX2XMLReaderImpl(xercesc::XMLPlatformUtils::fgMemoryManager, pool) {
    SAX2XMLReaderImpl::setContentHandler(&m_noContent);
  }

  // Without a content handler the reader stops receiving element events, and with them the
  // depth count: a reader that only validates keeps a handler that does nothing.
  void setContentHandler(xercesc::ContentHandler* const handler) override {
    SAX2XMLReaderImpl::setContentHandler(handler != nullptr ? handler : &m_noContent);
  }

  bool exceeded() const { return m_exceeded; }

  void startDocument() override {
    m_nesting.Reset();
    m_exceeded = false;
    SAX2XMLReaderImpl::startDocument();
  }
  void startElement(const xercesc::XMLElementDecl& decl, const unsigned int urlId,
                    const XMLCh* const prefix, const xercesc::RefVectorOf<xercesc::XMLAttr>& attrs,
                    const XMLSize_t attrCount, const bool isEmpty, const bool isRoot) override {
    if (m_nesting.Enter()) {
      m_exceeded = true;
      throw xercesc::SAXParseException(XmlPtr(ToXml(kTooDeep)), u"", u"BufID", 0, 0);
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
  xercesc::DefaultHandler m_noContent;
  NestingCounter m_nesting;
  bool m_exceeded = false;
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

bool NestingLimitExceeded(const xercesc::SAX2XMLReader& reader) {
  const auto* limited = dynamic_cast<const DepthLimitedSax2Reader*>(&reader);
  return limited != nullptr && limited->exceeded();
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
