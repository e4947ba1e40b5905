#include "OctetsCanonicalText.h"

#include <memory>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

#include "document/CanonicalNodeText.h"
#include "XmlDocumentDecoder.h"
#include "XmlParserSafety.h"
#include "XmlPassCount.h"

namespace {

// Whether the octets, read in the encoding the parser found for them, hold the character U+0000,
// which no XML document holds: the parser takes one behind the root element for the end of its
// input and overlooks whatever follows it. Octets it cannot read again count as holding one.
bool HoldsNullCharacter(std::string_view octets, const XMLCh* encoding) {
  // Every encoding writes U+0000 with a zero byte; most documents have none to look at.
  if (octets.find('\0') == std::string_view::npos) {
    return false;
  }
  constexpr XMLSize_t kBlock = 4096;
  try {
    xercesc::XMLTransService::Codes result = xercesc::XMLTransService::Ok;
    const std::unique_ptr<xercesc::XMLTranscoder> transcoder(
        xercesc::XMLPlatformUtils::fgTransService->makeNewTranscoderFor(encoding, result, kBlock));
    if (transcoder == nullptr || result != xercesc::XMLTransService::Ok) {
      return true;
    }
    std::vector<XMLCh> characters(kBlock);
    std::vector<unsigned char> sizes(kBlock);
    const auto* bytes = reinterpret_cast<const XMLByte*>(octets.data());
    for (XMLSize_t at = 0; at < octets.size();) {
      XMLSize_t eaten = 0;
      const XMLSize_t made = transcoder->transcodeFrom(bytes + at, octets.size() - at,
                                                       characters.data(), kBlock, eaten,
                                                       sizes.data());
      if (eaten == 0) {
        return true;  // a partial character at the end
      }
      for (XMLSize_t k = 0; k < made; ++k) {
        if (characters[k] == 0) {
          return true;
        }
      }
      at += eaten;
    }
    return false;
  } catch (...) {
    return true;
  }
}

}  // namespace

std::optional<std::string> OctetsCanonicalText(std::string_view octets,
                                               const XmlDsigCanonicalization& method,
                                               const std::string& inclusivePrefixes,
                                               std::string* refusalOut) {
  // Read as every document is read: never by the parser's own tables, which take some bytes for
  // other characters than other readers do.
  kz4::xml::DecodedDocument decoded = kz4::xml::DecodeDocument(octets);
  if (!decoded.refusal.empty()) {
    if (refusalOut != nullptr) {
      *refusalOut = std::move(decoded.refusal);
    }
    return std::nullopt;
  }
  if (decoded.utf8) {
    octets = *decoded.utf8;
  }
  const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
  parser->setValidationScheme(xercesc::XercesDOMParser::Val_Never);
  parser->setDoNamespaces(true);
  parser->setDoSchema(false);
  try {
    // The decoded octets, without a terminating zero of ours: UTF-8, or UTF-16 the decoder left
    // to the parser, which finds their encoding and reads to their end.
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
  if (HoldsNullCharacter(octets, parser->getDocument()->getInputEncoding())) {
    return std::nullopt;
  }
  std::string text;
  if (!CanonicalNodeText(parser->getDocument(), method, inclusivePrefixes, text)) {
    return std::nullopt;
  }
  return text;
}
