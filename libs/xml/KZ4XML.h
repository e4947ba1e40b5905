// One XML document and the operations on it: loading, DOM parse with a repair pass, Id search,
// document output, schema validation, and the exact re-serialisation that signatures digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "KZ4Error.h"
#include "KZ4LogFile.h"
#include "KZ4XMLExport.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
class DOMElement;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

namespace kz4::xml {
enum class MarkupCharacters;  // XmlRepair.h
}

// Document types of KZ4XML::SetXMLDocument.
inline constexpr int KZ4XML_URL = 0;            // a "file:///" or "http://" address
inline constexpr int KZ4XML_XMLCONTENT = 1;     // the document itself
inline constexpr int KZ4XML_BASE64CONTENT = 2;  // base64 of the document (narrow form only)

// Output types of KZ4XML::GetDocument.
inline constexpr int KZ4XML_OUTPUT_RAW = 1;
inline constexpr int KZ4XML_OUTPUT_BASE64 = 2;

class KZ4XML_API KZ4XML {
 public:
  KZ4XML();
  ~KZ4XML();
  // Copies take their own copy of the stored document.
  KZ4XML(const KZ4XML& other);
  KZ4XML& operator=(const KZ4XML& other);

  static uint32_t GetVersion();

  bool SetLastError(uint32_t code);
  uint32_t GetLastError();
  uint32_t GetLastErrorDescription(uint32_t* size, char* buffer);
  // Borrows the log (null: no log); the object never closes or frees it.
  bool SetLogFile(KZ4LogFile* log);

  // Releases the stored document; the result text and the error record stay.
  void Clear();
  // Stores a document of the given type. Both switches are reserved and must be false. An
  // address is read when the document is first parsed or handed out, and only then: every later
  // parse and output gives the bytes that read gave, whatever the address holds by then.
  bool SetXMLDocument(int type, const char* text, bool namespaces, bool validation);
  bool SetXMLDocument(int type, const char16_t* text, bool namespaces, bool validation);

  // Not provided: each records 0xA0000004 and answers false.
  bool GetSchemaList(char* buffer);
  bool SetSchemaLocation(const char* namespaceUri, const char* location);
  bool SchemaValidation();

  // Exact re-serialisation into the result text (0, or -1 with an empty result text).
  int Parse3(const char* text, bool s1, bool s2, bool s3, bool s4, bool s5);
  // Parse3 of a text that must also be namespace-well-formed (as a namespace-aware DOM parse
  // requires); the same result text for every text both accept. With keepComments, each comment
  // is written back as it was read (the parser's text of it between "<!--" and "-->").
  int Parse3Checked(const char* text, bool s2, bool s3, bool s4, bool s5,
                    bool keepComments = false);
  // Parse3 and Parse3Checked with the result handed to drain a block at a time (each at least
  // blockBytes long but the last, each ending between two parser events, so never inside a tag
  // or a character) instead of kept: the result text stays empty. After -1 the drain may have
  // had part of the result.
  using Drain = std::function<void(std::string_view)>;
  static constexpr size_t kDrainBlockBytes = 64 * 1024;
  int Parse3Into(const char* text, bool s1, bool s2, bool s3, bool s4, bool s5, const Drain& drain,
                 size_t blockBytes = kDrainBlockBytes);
  int Parse3CheckedInto(const char* text, bool s2, bool s3, bool s4, bool s5, bool keepComments,
                        const Drain& drain, size_t blockBytes = kDrainBlockBytes);
  // Room for the re-serialisation of text, so that its result is never moved as it grows.
  static size_t ReserialisedRoomOf(std::string_view text);
  int ParseSha1(const char* text, bool s1, bool s2, bool s3, bool s4);
  int mySHA1(const char* text, bool keepComments);
  // The text the last re-serialisation produced.
  const std::string& Result() const { return m_result; }
  // The result text handed over; the result is left empty.
  std::string TakeResult() { return std::move(m_result); }

  // Schema validation: -1 empty text, -2 / -3 first / second schema not loaded, else the number
  // of errors found.
  int Parse2(const char* text, const char* firstSchema, const char* secondSchema);
  int Parse4(const char* text, const char* grammarPoolFile, const char* unused);

  // True when the stored document parses into a DOM tree as any conforming reader reads it; a
  // text the reader refuses is never repaired.
  bool Parse();
  // The repair pass: the text parsed again with the bytes a parser refuses hidden and then put
  // back, '&', '<' and '>' among them. No load that a verdict or a signature stands on uses it:
  // it only says where a refused text needs a markup character taken as text.
  int ChangeErrrorChars(const char* text, xercesc::XercesDOMParser* parser);
  // The same with the markup characters hidden or not as `markup` says (XmlRepair.h): with them
  // kept, a text that reads only by taking one of them as text fails, as in every XML reader.
  int ChangeErrrorChars(const char* text, xercesc::XercesDOMParser* parser,
                        kz4::xml::MarkupCharacters markup);
  int GenerateNodeNumber(xercesc::DOMNode* node, const char* name);
  static xercesc::DOMElement* FindElementById(xercesc::DOMNode* node, const char* id);
  bool GetDocument(unsigned char* buffer, uint32_t* size, int type);

 private:
  friend class KZ4XMLTestAccess;

  bool ReadXMLFile(int fileDescriptor);
  // The bytes of the stored address, read at the first call and kept; null when that read failed
  // (the address is not tried again: a later answer is never taken for the document).
  const std::vector<unsigned char>* AddressBytes();
  // GetDocument's output of the bytes a file address and a web address gave.
  bool FileOutput(const std::vector<unsigned char>& bytes, unsigned char* buffer, uint32_t* size,
                  int type);
  static bool WebOutput(const std::vector<unsigned char>& bytes, unsigned char* buffer,
                        uint32_t* size);
  int Parse(const char* text, xercesc::XercesDOMParser* parser);
  int changeXml(xercesc::DOMNode* node);
  void StoreNarrow(const char* bytes, size_t length);
  void StoreWide(const char16_t* units, size_t length);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  std::string m_result;
  bool m_spare1;
  bool m_spare2;
  char16_t* m_wideDocument;
  char* m_narrowDocument;
  bool m_isAddress;
  bool m_addressRead = false;
  std::optional<std::vector<unsigned char>> m_addressBytes;
  KZ4Error m_error;
  std::vector<unsigned char> m_replacedBytes;
  std::vector<std::string> m_placeholders;
  KZ4LogFile* m_log;
};
