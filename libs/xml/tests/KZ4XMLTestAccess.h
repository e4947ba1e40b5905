// Reaches the private members of KZ4XML that the tests look at. The class is declared a friend
// of KZ4XML; it must be defined once, here, for every test file.
#pragma once

#include <string>
#include <vector>

#include "KZ4XML.h"

class KZ4XMLTestAccess {
 public:
  static bool ReadXMLFile(KZ4XML& xml, int fileDescriptor) {
    return xml.ReadXMLFile(fileDescriptor);
  }
  static const char* NarrowDocument(const KZ4XML& xml) { return xml.m_narrowDocument; }
  static const char16_t* WideDocument(const KZ4XML& xml) { return xml.m_wideDocument; }
  static bool IsAddress(const KZ4XML& xml) { return xml.m_isAddress; }
  static int PrivateParse(KZ4XML& xml, const char* text, xercesc::XercesDOMParser* parser) {
    return xml.Parse(text, parser);
  }
  static const std::vector<unsigned char>& ReplacedBytes(const KZ4XML& xml) {
    return xml.m_replacedBytes;
  }
  static const std::vector<std::string>& Placeholders(const KZ4XML& xml) {
    return xml.m_placeholders;
  }
};
