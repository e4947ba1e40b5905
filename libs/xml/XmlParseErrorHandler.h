// Collects the parser's warnings, errors and fatal errors of one schema load or one validation as
// message lines, one per callback. A fatal error is recorded like the others and does not throw:
// the parser stops at it and counts it. The handler counts errors itself too: problems found in
// a schema while it loads reach the handler without being counted by the reader.
#pragma once

#include <sstream>
#include <string>
#include <xercesc/sax/HandlerBase.hpp>

class XmlParseErrorHandler final : public xercesc::HandlerBase {
 public:
  void warning(const xercesc::SAXParseException& e) override;
  void error(const xercesc::SAXParseException& e) override;
  void fatalError(const xercesc::SAXParseException& e) override;

  // Every line appended so far.
  std::string Text() const { return m_text.str(); }
  // Errors and fatal errors reported so far (warnings are not counted).
  unsigned ErrorCount() const { return m_errors; }

 private:
  void Append(const char* kind, const xercesc::SAXParseException& e);

  std::ostringstream m_text;
  unsigned m_errors = 0;
};
