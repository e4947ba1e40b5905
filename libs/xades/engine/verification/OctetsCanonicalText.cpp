#include "OctetsCanonicalText.h"

#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>

#include "document/CanonicalNodeText.h"
#include "XmlDocumentDecoder.h"
#include "XmlParserSafety.h"
#include "XmlPassCount.h"

std::optional<std::string> OctetsCanonicalText(std::string_view octets,
                                               const XmlDsigCanonicalization& method,
                                               const std::string& inclusivePrefixes,
                                               std::string* refusalOut) {
  // Read as every document is read: never by the parser's own tables, which take some bytes for
  // other characters than other readers do. The text handed on is UTF-8 without a zero byte, so
  // the parser guesses no other encoding (UCS-4, UTF-16 without its mark) from its first bytes.
  kz4::xml::DocumentUtf8 decoded = kz4::xml::DecodeToUtf8(octets);
  if (!decoded.refusal.empty()) {
    if (refusalOut != nullptr) {
      *refusalOut = std::move(decoded.refusal);
    }
    return std::nullopt;
  }
  octets = decoded.text;
  const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
  parser->setValidationScheme(xercesc::XercesDOMParser::Val_Never);
  parser->setDoNamespaces(true);
  parser->setDoSchema(false);
  try {
    // The decoded text, without a terminating zero of ours.
    const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(octets.data()),
                                           octets.size(), "outside document", false);
    kz4::xml::CountPass(octets.size());
    parser->parse(input);
  } catch (...) {
    return std::nullopt;
  }
  // A fatal error stops the parser and is counted; the part it built is not the document.
  if (parser->getErrorCount() != 0 || parser->getDocument() == nullptr ||
      parser->getDocument()->getDocumentElement() == nullptr) {
    return std::nullopt;
  }
  std::string text;
  if (!CanonicalNodeText(parser->getDocument(), method, inclusivePrefixes, text)) {
    return std::nullopt;
  }
  return text;
}
