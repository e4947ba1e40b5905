// Owning pointers for Xerces-C objects, each with its releasing call named once.
#pragma once

#include <memory>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>

namespace kz4::xml {

struct DomDocumentReleaser {
  void operator()(xercesc::DOMDocument* document) const { document->release(); }
};

using DomParserPtr = std::unique_ptr<xercesc::XercesDOMParser>;
using Sax2ReaderPtr = std::unique_ptr<xercesc::SAX2XMLReader>;
using DomDocumentPtr = std::unique_ptr<xercesc::DOMDocument, DomDocumentReleaser>;

}  // namespace kz4::xml
