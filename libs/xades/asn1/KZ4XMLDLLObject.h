// The exported face of KZ4XMLObject: load DER or XML text, query by slash path, edit, and take
// results back as narrow text, in the caller's buffer or in one result text the object keeps.
#pragma once

#include <memory>

#include "KZ4XAdESExport.h"
#include "KZ4XMLObject.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
XERCES_CPP_NAMESPACE_END

class KZ4XADES_API KZ4XMLDLLObject : public KZ4XMLObject {
 public:
  KZ4XMLDLLObject();
  ~KZ4XMLDLLObject() override;
  // The result text has one owner.
  KZ4XMLDLLObject(const KZ4XMLDLLObject&) = delete;
  KZ4XMLDLLObject& operator=(const KZ4XMLDLLObject&) = delete;

  // 1 loaded, -1 not DER (also for no bytes or a length below 1).
  int setBer(const unsigned char* bytes, int length);
  // 1 loaded, 0 loaded after the clean-up pass, negative not loaded.
  int setXml(const char* text);
  // Not provided: -1 whatever the arguments, and nothing changes.
  int setXml_t(const char16_t* text, int flags);
  // The object works on the document without owning it.
  void setDoc(xercesc::DOMDocument* document);

  // Caller buffers: each returns the length of its text without the terminator (0 when nothing
  // matches). The text and its terminator, length + 1 bytes, are copied when a buffer is given,
  // the text is not empty and size >= length; otherwise the buffer is not touched. So the buffer
  // must hold size + 1 bytes.
  int getValue(const char* path, int index, char* buffer, int size);
  int getElement(const char* path, int index, char* buffer, int size);
  int getXml(char* buffer, int size);

  // Result texts: owned by the object, valid until the next of these four calls or the
  // destructor; null when the text is empty.
  const char* getXml();
  const char* getElementbyID(const char* idList);
  const char* getValuebyId(const char* idList);
  // The first CRL distribution point address of the DER certificate.
  const char* getCrlAddress(const unsigned char* bytes, int length);

  // 1 when an element carries an Id equal to one of the n texts without regard to case, else -1.
  int checkId(int n, const char* const* texts);

  // 0 done, -1 no document or no element.
  int setElement(const char* path, const char* fragment, int index);
  // 0 an element matches, -1 none; the document does not change.
  int setElement2(const char* path, const char* text, int index);
  int setIdElement(const char* path, const char* fragment, int index, const char* idValue);
  // 0 removed, 1 nothing matches, -1 the element has no parent.
  int delElement(const char* path, int index);
  // 0 removed, -1 none.
  int delElementyId(const char* idList);

 private:
  // Replaces the result text with a copy of text (none for an empty one) and returns it.
  const char* keepResult(const std::string& text);

  std::unique_ptr<char[]> m_resultText;
};
