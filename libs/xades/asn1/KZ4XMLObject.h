// One parsed XML document with the parser that built it: loading from text, from DER and from a
// file; slash-path queries; editing; the walks of the text canonicalisers; the way back to DER. Not
// exported: KZ4XMLDLLObject is its face.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMNode;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END

class KZ4XMLObject {
 public:
  KZ4XMLObject();
  // A copy starts empty and assignment changes nothing: a document has one owner.
  KZ4XMLObject(const KZ4XMLObject& other);
  KZ4XMLObject& operator=(const KZ4XMLObject& other);
  virtual ~KZ4XMLObject();

  // --- life cycle and loading ---
  void release();
  // Takes the node (a document, or an element of a document someone else holds) as the root
  // without owning it; the owned parser and its document go first.
  void setDoc(xercesc::DOMNode* node);
  xercesc::DOMNode* getDoc() const;
  // The root as a document when it is one (members that create elements need that), else null.
  xercesc::DOMDocument* getDocument() const;

  int parseText(const char* text, bool strict);
  // 1 when the text loaded, negative when it did not. The text is read as any conforming reader
  // reads it, in its declared encoding (UTF-8 when it declares none), and never repaired: what
  // is verified or signed is what every other reader shows.
  int setXml(const char* text, bool strict);
  // Where and why the reader stopped on the last text parseText or setXml refused: "line L,
  // column C: <the reader's message>", or "" when the last text loaded or no place is known.
  const std::string& parseFailure() const { return m_parseFailure; }
  // Whether a text the reader refuses reads only when a markup character ('&', '<', '>') of it
  // is taken as text, as a repair pass takes it: for the wording of a refusal only, never to
  // load a text.
  static bool readsOnlyWithMarkupAsText(const char* text);
  // Whether setXml(text, true) succeeds, for a caller that needs the answer and not the tree: a
  // SAX pass answers for a well-formed text without building one; setXml decides the texts that
  // pass refuses.
  static bool loadsStrictly(const char* text);
  int setBer(const std::vector<unsigned char>& der);
  int loadFile(const char* path);

  std::string getXml() const;
  std::vector<unsigned char> getBer() const;

  // --- walks of the text canonicalisers ---
  // Declarations are the attributes named "xmlns" or "xmlns:...". This walks the children of
  // node (null: the root itself) with the given declarations in scope and removes each
  // declaration that repeats one in scope with the same value.
  void removeRepeatedNamespaceDeclarations(xercesc::DOMNode* node,
                                           const std::vector<std::string>& inScopeNames,
                                           const std::vector<std::string>& inScopeValues);
  // On node and every element below it (null: the root), gives each declaration other than that
  // of the element's own prefix the value kNamespaceDeclarationMarker; returns those attribute
  // nodes, so that the caller can remove exactly them.
  std::vector<xercesc::DOMNode*> markNamespaceDeclarations(xercesc::DOMNode* node);

  // --- lookups in ASN.1 documents ---
  // The text of the element after the OBJECT_IDENTIFIER whose value is oidHex (any case); its
  // tag number goes to *tag (255 when nothing is found). The text is also written to value.
  std::string getValueAfterOid(std::string& value, const char* oidHex, unsigned char* tag);
  int getOrder(const char* path, int index);

  // --- slash-path queries ---
  std::string getValue(const char* path, int index);
  std::string getElement(const char* path, int index);
  xercesc::DOMNode* findNode(const char* path, int index);
  // Every match of the path, in the order findNode meets them for index 0, 1, 2 ..., found in
  // one walk: a reader of many items asks this once instead of findNode once per item.
  std::vector<xercesc::DOMNode*> findNodes(const char* path);
  int getCount(const char* path);
  // The number of elements this thread's slash-path queries have compared with a path step so
  // far: a count of work, read by the tests to see that a reader walks a document once.
  static uint64_t PathElementsCompared();
  std::string getAttribute(const char* path, const char* upperCaseName, int index);
  int findNamespacePrefix(const char* path, const char* value, int index, std::string& output);
  std::string findNamespacePrefixAt(const char* path, const char* value, int index);
  std::string getElementByAttribute(const char* path, const char* upperCaseName, const char* value,
                                    int n);
  std::string getValueById(const char* idList);
  std::string getElementById(const char* idList);
  xercesc::DOMNode* findNodeById(const char* idList);
  int checkId(const std::vector<std::string>& texts);
  std::vector<xercesc::DOMNode*> getElementsByName(const char* name);
  bool WalkTopElements();

  // --- editing ---
  bool setValue(const char* path, const char* text, int index);
  int setElement(const char* path, const char* fragment, int index, int flags);
  int setIdElement(const char* path, const char* fragment, int index, const char* idValue);
  int setElement2(const char* path, const char* text, int index);
  int insertElement(const char* path, const char* fragment, int index,
                    xercesc::DOMDocument* targetDocument, KZ4XMLObject* source,
                    std::string& output);
  int delElement(const char* path, int index);
  int delElementById(const char* idList);

 private:
  // --- loading (private) ---
  // How one clean-up pass over a text ended.
  enum class Cleaned {
    kLoaded,      // the cleaned text loaded and every hidden byte went back
    kNoElement,   // no '<' before the last '>': nothing to clean
    kNotParsed,   // the cleaned text does not parse; the object holds no document
    kNotPutBack,  // a hidden byte found no place to go back to (or the pass failed)
  };
  // One clean-up pass over the text, the markup characters '&', '<' and '>' hidden too or left
  // to the parser: only readsOnlyWithMarkupAsText asks it.
  Cleaned loadCleaned(const char* text, bool strict, bool hideMarkup);
  void restoreMarkers(xercesc::DOMNode* node);

  // --- slash-path queries (private) ---
  static std::vector<std::string> splitPath(const char* path);
  // The index-th element the steps match below the root (null when none); *count, when given,
  // receives the number of matches of the whole search.
  xercesc::DOMNode* matchPath(const std::vector<std::string>& steps, int index, int* count);
  static std::string nodeText(const xercesc::DOMNode* element);
  xercesc::DOMNode* findById(const std::vector<std::string>& ids, bool ignoreCase);

  std::vector<unsigned char> m_replacedCharacters;
  std::vector<std::string> m_markers;
  std::unique_ptr<xercesc::XercesDOMParser> m_parser;
  xercesc::DOMNode* m_root;
  std::string m_parseFailure;
};

// The node as XML text: a document with its declaration, an element as its own markup. Bytes in
// the document's encoding (UTF-8 by default), not converted.
std::string SerializeNode(const xercesc::DOMNode* node);

// UTF-8 text (with or without EF BB BF) as narrow text; characters beyond the basic plane give "?".
std::string Utf8ToAnsiText(const std::string& utf8);

// Narrow text as the parser's UTF-16 string; keep the result alive while the DOM uses it.
std::u16string TextToXmlString(const char* text);
