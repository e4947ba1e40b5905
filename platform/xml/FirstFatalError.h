// An error handler that keeps where and why the reader first stopped: the place and message of
// the first fatal error of a parse, for the reason a refusal gives.
#pragma once

#include <string>
#include <xercesc/sax/ErrorHandler.hpp>

namespace kz4::xml {

class FirstFatalError final : public xercesc::ErrorHandler {
 public:
  // The parse goes on as without a handler: the reader counts every error and stops at the
  // first fatal one.
  void warning(const xercesc::SAXParseException& /*exception*/) override {}
  void error(const xercesc::SAXParseException& /*exception*/) override {}
  void fatalError(const xercesc::SAXParseException& exception) override;
  void resetErrors() override { m_first.clear(); }

  // "line L, column C: <the reader's message>" of the first fatal error, "" when none came.
  const std::string& first() const { return m_first; }

 private:
  std::string m_first;
};

}  // namespace kz4::xml
