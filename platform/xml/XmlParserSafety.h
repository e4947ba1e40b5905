// Settings every parser of outside XML gets: no external DTD, a reference to an external entity
// refused by SafeEntityResolver, no default (network) resolution, no schema location hints, and
// a bound on entity expansion.
#pragma once

#include <cstdint>
#include <string>
#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "XercesOwned.h"

namespace kz4::xml {

// Entity expansions allowed in one document: an expansion bomb stops with a fatal error. The
// parsers of the factories lower it further by the text the document's entities can produce
// (EntityExpansionBudget).
inline constexpr XMLSize_t kEntityExpansionLimit = 10000;

// Element nesting allowed in one document. The parser's work grows with the square of the depth
// and its serialiser recurses per level, so a hostile document nested a hundred thousand deep
// would stall or crash the process. Signatures and the ASN.1 form stay far below this.
inline constexpr unsigned kMaxElementDepth = 1000;
inline constexpr char kNestingLimitMessage[] = "element nesting deeper than the allowed 1000 levels";

// Attributes (namespace declarations included) allowed on one element: the setting
// KZ4_XML_MAX_ATTRIBUTES, else 1000. Signed documents carry a handful; the DOM adds each
// attribute after a search of those before it, so tens of thousands would take minutes.
inline constexpr uint64_t kDefaultMaxAttributes = 1000;
uint64_t MaxAttributesPerElement();

// Every parser of the suite comes from here, already made safe. A reader may share a grammar
// pool (not owned).
DomParserPtr CreateSafeDomParser();
Sax2ReaderPtr CreateSafeSax2Reader(xercesc::XMLGrammarPool* pool = nullptr);

void MakeSafe(xercesc::XercesDOMParser& parser);
// True for a parser of CreateSafeDomParser. MakeSafe gives a caller's own parser the settings
// but not the limits nor the refusal of entities declared nowhere it reads.
bool HoldsTheLimits(const xercesc::XercesDOMParser& parser);
void MakeSafe(xercesc::SAX2XMLReaderImpl& reader);

// True when the reader's last parse stopped at one of the limits its factory set
// (kMaxElementDepth, MaxAttributesPerElement(), an attribute-list declaration refused for its
// entities), with the text that says which. A DOM parser counts that as a fatal error; a SAX2
// reader throws SAXParseException out of parse(), and a caller that swallows that exception asks
// here so as not to take the document for a good one.
bool LimitExceeded(const xercesc::SAX2XMLReader& reader);
std::string LimitExceededMessage(const xercesc::SAX2XMLReader& reader);

}  // namespace kz4::xml
