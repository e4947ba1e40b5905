/*
 * Judges a text by one SAX2 parse, from the reader's error count and limit state. The text
 * overload wraps its bytes in a memory source for the source overload, and both turn an exception
 * into false.
 */
#include "XmlWellFormed.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "XmlParserSafety.h"
#include "XmlPassCount.h"

namespace kz4::xml {

bool IsNamespaceWellFormed(const xercesc::InputSource& source, size_t bytes) {
  using xercesc::XMLUni;
  try {
    Sax2ReaderPtr reader = CreateSafeSax2Reader();
    // With validation and schema checks off, a document that breaks its own DTD's content rules
    // still passes.
    reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(XMLUni::fgXercesSchema, false);
    reader->setFeature(XMLUni::fgXercesSchemaFullChecking, false);
    CountPass(bytes);
    reader->parse(source);
    // Without an error handler the reader counts well-formedness errors instead of throwing.
    return reader->getErrorCount() == 0 && !LimitExceeded(*reader);
  } catch (...) {
    return false;
  }
}

bool IsNamespaceWellFormed(std::string_view text) {
  try {
    // The false leaves the buffer with the caller.
    const xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()),
                                            text.size(), "KZ4XMLObject buf", false);
    return IsNamespaceWellFormed(source, text.size());
  } catch (...) {
    return false;
  }
}

}  // namespace kz4::xml
