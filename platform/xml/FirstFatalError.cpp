/*
 * Keeps the first fatal error as one line of text; later ones find it filled and change nothing
 * until resetErrors clears it.
 */
#include "FirstFatalError.h"

#include <xercesc/sax/SAXParseException.hpp>

#include "XmlText.h"

namespace kz4::xml {

void FirstFatalError::fatalError(const xercesc::SAXParseException& exception) {
  if (m_first.empty()) {
    m_first = "line " + std::to_string(exception.getLineNumber()) + ", column " +
              std::to_string(exception.getColumnNumber()) + ": " + FromXml(exception.getMessage());
  }
}

}  // namespace kz4::xml
