// Schema validation: KZ4XML::Parse2 (schemas loaded from files) and KZ4XML::Parse4 (grammars from
// a serialised grammar pool).
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLGrammarPoolImpl.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/BinFileInputStream.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>
#include <xercesc/validators/common/Grammar.hpp>

#include "BoundaryGuard.h"
#include "KZ4XML.h"
#include "LocalSchemaSource.h"
#include "XmlParseErrorHandler.h"
#include "XmlParserSafety.h"
#include "XmlText.h"

namespace {

// Block size of the parser's serialised grammar pools (its serialisation engine's buffer).
constexpr uintmax_t kPoolBlockSize = 8192;

void SetValidationFeatures(xercesc::SAX2XMLReader& reader) {
  using xercesc::XMLUni;
  reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
  reader.setFeature(XMLUni::fgSAX2CoreValidation, true);
  reader.setFeature(XMLUni::fgXercesDynamic, false);
  reader.setFeature(XMLUni::fgXercesSchema, true);
  reader.setFeature(XMLUni::fgXercesSchemaFullChecking, true);
}

// True when the schema loaded into the reader's grammar cache without an error. The reader does
// not count the errors found in the schema itself (an undefined type, a root that is not a
// schema), so the handler's count is asked too. An exception counts as a failed load: going on
// without the grammar would pass unchecked content as valid.
bool LoadSchema(xercesc::SAX2XMLReader& reader, const XmlParseErrorHandler& handler,
                const char* address) {
  try {
    const kz4::xml::LocalSchemaSource source(address);
    return reader.loadGrammar(source, xercesc::Grammar::SchemaGrammarType, true) != nullptr &&
           reader.getErrorCount() == 0 && handler.ErrorCount() == 0;
  } catch (...) {
    return false;
  }
}

// Parses the text from memory with the cached grammars; answers the errors counted.
int ValidateText(xercesc::SAX2XMLReader& reader, XmlParseErrorHandler& handler, const char* text) {
  reader.setFeature(xercesc::XMLUni::fgXercesUseCachedGrammarInParse, true);
  try {
    const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text),
                                           std::strlen(text), "BufID", false);
    reader.parse(input);
  } catch (...) {
    // The handler and the error count already hold what stopped the parse.
  }
  if (!kz4::xml::LimitExceeded(reader)) {
    return static_cast<int>(reader.getErrorCount());
  }
  // A limit (nesting, entity text) stops the reader without being counted: report and count it.
  handler.fatalError(xercesc::SAXParseException(
      kz4::xml::XmlPtr(kz4::xml::ToXml(kz4::xml::LimitExceededMessage(reader))), u"", u"BufID",
      0, 0));
  return static_cast<int>(reader.getErrorCount()) + 1;
}

}  // namespace

// An exception that escapes the steps (memory running out) answers -2 with 0xA0000001: the text
// was not validated, so no error count may be answered.
int KZ4XML::Parse2(const char* text, const char* firstSchema, const char* secondSchema) try {
  if (text == nullptr || *text == '\0') {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return -1;
  }
  try {
    auto reader = kz4::xml::CreateSafeSax2Reader();
    SetValidationFeatures(*reader);
    XmlParseErrorHandler loadHandler;
    reader->setErrorHandler(&loadHandler);
    if (!LoadSchema(*reader, loadHandler, firstSchema != nullptr ? firstSchema : "")) {
      reader.reset();
      m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, loadHandler.Text().c_str());
      return -2;
    }
    const bool second = secondSchema != nullptr && *secondSchema != '\0';
    if (second && !LoadSchema(*reader, loadHandler, secondSchema)) {
      reader.reset();
      m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, loadHandler.Text().c_str());
      return -3;
    }
    XmlParseErrorHandler parseHandler;
    reader->setErrorHandler(&parseHandler);
    const int errors = ValidateText(*reader, parseHandler, text);
    reader.reset();
    m_error.SetLastError(KZ4ER_OK, parseHandler.Text().c_str());
    return errors;
  } catch (...) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, nullptr);
    return -2;
  }
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::Parse2", -2);
}

// The pool comes from the file its second argument names (a "file:///" address or a path). A pool
// that cannot be read answers -2 with 0xA0000005 and the reason, as a schema that does not load
// does in KZ4XML::Parse2; an exception that escapes otherwise answers -2 with 0xA0000001.
int KZ4XML::Parse4(const char* text, const char* grammarPoolFile, const char* /*unused*/) try {
  if (text == nullptr || *text == '\0') {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return -1;
  }
  const auto refuse = [this, grammarPoolFile](const std::string& reason) {
    m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
    m_error.SetErrorDescription("Unable to read grammar pool file %s: %s",
                                grammarPoolFile != nullptr ? grammarPoolFile : "", reason.c_str());
    return -2;
  };
  try {
    const auto path = kz4::xml::LocalFilePath(grammarPoolFile != nullptr ? grammarPoolFile : "");
    std::error_code failed;
    const bool isFile = path && std::filesystem::is_regular_file(*path, failed);
    const uintmax_t size = isFile ? std::filesystem::file_size(*path, failed) : 0;
    if (!isFile || failed) {
      return refuse("no such file");
    }
    // The parser writes its pools in whole blocks. A shorter file cannot be one, and the parser
    // would fail on it inside a constructor and lose memory, so it is not handed over.
    if (size < kPoolBlockSize) {
      return refuse("not a serialised grammar pool");
    }
    // Declared before the reader, which borrows it: it must outlive the reader.
    xercesc::XMLGrammarPoolImpl pool(xercesc::XMLPlatformUtils::fgMemoryManager);
    try {
      xercesc::BinFileInputStream stream(kz4::xml::XmlPtr(kz4::xml::ToXml(*path)));
      if (!stream.getIsOpen()) {
        return refuse("cannot be opened");
      }
      pool.deserializeGrammars(&stream);
    } catch (const xercesc::XMLException& e) {
      return refuse(kz4::xml::FromXml(e.getMessage()));
    }
    auto reader = kz4::xml::CreateSafeSax2Reader(&pool);
    SetValidationFeatures(*reader);
    XmlParseErrorHandler handler;
    reader->setErrorHandler(&handler);
    const int errors = ValidateText(*reader, handler, text);
    reader.reset();
    m_error.SetLastError(KZ4ER_OK, handler.Text().c_str());
    return errors;
  } catch (...) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, nullptr);
    return -2;
  }
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::Parse4", -2);
}
