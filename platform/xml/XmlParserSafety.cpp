#include "XmlParserSafety.h"

#include <memory>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "SafeEntityResolver.h"

namespace kz4::xml {
namespace {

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
  auto parser = std::make_unique<xercesc::XercesDOMParser>();
  MakeSafe(*parser);
  return parser;
}

Sax2ReaderPtr CreateSafeSax2Reader(xercesc::XMLGrammarPool* pool) {
  auto reader = std::make_unique<xercesc::SAX2XMLReaderImpl>(
      xercesc::XMLPlatformUtils::fgMemoryManager, pool);
  MakeSafe(*reader);
  return reader;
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
