// Helpers shared by the ASN.1 tests: hex literals for DER bytes and parsing of XML text into a
// DOM, as the XML object layer hands documents to XmlNodeToDer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include "Asn1Xml.h"
#include "XmlParserSafety.h"

namespace asn1test {

// Bytes of a hex literal such as "30 03 02 01 05"; spaces are ignored.
inline std::vector<unsigned char> Hex(std::string_view text) {
  std::vector<unsigned char> bytes;
  std::string digits;
  for (const char c : text) {
    if (c != ' ') {
      digits += c;
    }
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A parsed document lives as long as its parser.
inline kz4::xml::DomParserPtr ParseXml(const std::string& xml) {
  auto parser = kz4::xml::CreateSafeDomParser();
  parser->setDoNamespaces(false);
  xercesc::HandlerBase errors;
  parser->setErrorHandler(&errors);
  const xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(),
                                         "asn1-test");
  try {
    parser->parse(input);
  } catch (...) {
    ADD_FAILURE() << "XML not well-formed: " << xml.substr(0, 200);
  }
  EXPECT_EQ(parser->getErrorCount(), 0u) << xml.substr(0, 200);
  parser->setErrorHandler(nullptr);
  return parser;
}

// XmlNodeToDer of the document node of the parsed text.
inline std::vector<unsigned char> XmlToDer(const std::string& xml) {
  const auto parser = ParseXml(xml);
  return XmlNodeToDer(parser->getDocument());
}

}  // namespace asn1test
