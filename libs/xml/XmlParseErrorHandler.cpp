#include "XmlParseErrorHandler.h"

#include <xercesc/sax/SAXParseException.hpp>

#include "XmlText.h"

// "Wearing" is the spelling the product's warning lines have always had; keep it.
void XmlParseErrorHandler::warning(const xercesc::SAXParseException& e) { Append("Wearing", e); }

void XmlParseErrorHandler::error(const xercesc::SAXParseException& e) {
  ++m_errors;
  Append("Error", e);
}

void XmlParseErrorHandler::fatalError(const xercesc::SAXParseException& e) {
  ++m_errors;
  Append("Fatal error", e);
}

// "<kind> at file %s, line %d,\r\nmessage: %s." and a line feed.
void XmlParseErrorHandler::Append(const char* kind, const xercesc::SAXParseException& e) {
  m_text << kind << " at file " << kz4::xml::FromXml(e.getSystemId()) << ", line "
         << static_cast<int>(e.getLineNumber())
         << ",\r\nmessage: " << kz4::xml::FromXml(e.getMessage()) << ".\n";
}
