// Outside bytes given to the XML loaders: the document object's parse and re-serialisers, and
// the ASN.1-as-XML object's text loading.
#include <cstddef>
#include <cstdint>
#include <string>

#include "KZ4XML.h"
#include "KZ4XMLObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  KZ4XML document;
  if (document.SetXMLDocument(KZ4XML_XMLCONTENT, text.c_str(), false, false)) {
    document.Parse();
  }
  document.Parse3(text.c_str(), true, true, true, true, true);
  KZ4XMLObject object;
  object.parseText(text.c_str(), true);
  object.setXml(text.c_str(), false);
  return 0;
}
