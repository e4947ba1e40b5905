// Settings every parser of outside XML gets: no external DTD, external entities resolved to
// nothing by SafeEntityResolver, no default (network) resolution, no schema location hints, and
// a bound on entity expansion.
#pragma once

#include <xercesc/framework/XMLGrammarPool.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "XercesOwned.h"

namespace kz4::xml {

// Entity expansions allowed in one document: an expansion bomb stops with a fatal error.
inline constexpr XMLSize_t kEntityExpansionLimit = 10000;

// Every parser of the suite comes from here, already made safe. A reader may share a grammar
// pool (not owned).
DomParserPtr CreateSafeDomParser();
Sax2ReaderPtr CreateSafeSax2Reader(xercesc::XMLGrammarPool* pool = nullptr);

void MakeSafe(xercesc::XercesDOMParser& parser);
void MakeSafe(xercesc::SAX2XMLReaderImpl& reader);

}  // namespace kz4::xml
