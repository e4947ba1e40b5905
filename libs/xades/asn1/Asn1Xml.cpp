/*
 * Translates between a parsed DER tree and its XML form, in both directions, with one name table
 * serving both. Going to XML, a recursive walk appends each element to a single string, front to
 * back. Going to DER, the work runs bottom-up: a node's children are encoded into a buffer of
 * their own, and only then are the identifier and length written in front of them, since DER puts
 * the length before the contents. Failure on the way back has two scopes: too deep a nesting
 * empties the whole result, while an element that cannot be encoded is left out alone.
 */
#include "Asn1Xml.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "Asn1Text.h"
#include "HexText.h"
#include "XmlText.h"

namespace {

constexpr std::string_view kContextSpecific = "Context-Specific";
constexpr std::string_view kNoObject = "no_object";
// Lies outside the table's indexes 0 to 31, so it cannot be mistaken for a universal tag number.
constexpr unsigned char kContextSpecificTag = 128;
constexpr unsigned kLargestOrder = 30;  // 31 would announce the multi-byte tag form

// Element names by universal tag number; kNoObject where the number has none.
constexpr std::array<std::string_view, 32> kTypeNames = {
    kNoObject,            // 0
    "BOOLEAN",            // 1
    "INTEGER",            // 2
    "BIT_STRING",         // 3
    "OCTET_STRING",       // 4
    "NULL",               // 5
    "OBJECT_IDENTIFIER",  // 6
    "ObjectDescriptor",   // 7
    "EXTERNAL",           // 8
    "REAL",               // 9
    "ENUMERATED",         // 10
    kNoObject,            // 11
    "UTF8String",         // 12
    kNoObject,            // 13
    kNoObject,            // 14
    kNoObject,            // 15
    "SEQUENCE",           // 16
    "SET",                // 17
    "NumericString",      // 18
    "PrintableString",    // 19
    "T61String",          // 20
    "VideotexString",     // 21
    "IA5String",          // 22
    "UTCTime",            // 23
    "GeneralizedTime",    // 24
    "GraphicString",      // 25
    "VisibleString",      // 26
    "GeneralString",      // 27
    "CharacterString",    // 28
    kNoObject,            // 29
    kNoObject,            // 30
    kNoObject,            // 31
};

constexpr uint32_t kUniversal = 0x00;
constexpr uint32_t kContextSpecificClass = 0x80;
constexpr uint32_t kNullTag = 5;

// The order of a context-specific element: a text of decimal digits gives its value, any other
// text 0; nothing for a value that does not fit the identifier byte.
std::optional<unsigned> OrderFromText(std::string_view text) {
  // An element without the attribute arrives here as an empty text and so gets order 0.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0U;
  }
  unsigned order = 0;
  for (const char c : text) {
    order = order * 10 + static_cast<unsigned>(c - '0');
    // Checked after every digit, so order is at most 30 before the next multiplication and cannot
    // overflow: "31" goes 3, 31 and is refused, while "007" gives 7.
    if (order > kLargestOrder) {
      return std::nullopt;
    }
  }
  return order;
}

// Appends the DER of the node's children; false when elements nest deeper than the reader's
// bound, which keeps hostile documents off the stack's limit and gives no DER the reader would
// refuse.
bool AppendChildrenDer(const xercesc::DOMNode& node, unsigned depth,
                       std::vector<unsigned char>& out) {
  for (const xercesc::DOMNode* child = node.getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    const auto type = child->getNodeType();
    if (type == xercesc::DOMNode::TEXT_NODE) {
      // Each text node is decoded on its own, so indentation between elements adds no bytes.
      const auto bytes = Asn1HexToBytes(kz4::xml::FromXml(child->getNodeValue()));
      out.insert(out.end(), bytes.begin(), bytes.end());
    } else if (type == xercesc::DOMNode::ELEMENT_NODE) {
      // The caller starts at depth 1, so elements at depth kAsn1MaxDepth are still encoded and the
      // next level down fails.
      if (depth > kAsn1MaxDepth) {
        return false;
      }
      const auto* element = static_cast<const xercesc::DOMElement*>(child);
      std::vector<unsigned char> contents;
      if (!AppendChildrenDer(*element, depth + 1, contents)) {
        return false;
      }
      // The returned identifier is not looked at: a refused element drops out together with its
      // contents, and its siblings are still written.
      WriteDerElement(out, kz4::xml::FromXml(element->getNodeName()),
                      kz4::xml::FromXml(element->getAttribute(u"order")), contents);
    }
  }
  return true;
}

}  // namespace

std::string_view Asn1NameFromTag(const Asn1Node& node) {
  // The high class bit is set for both 0x80 and 0xC0; the other classes are named by tag number
  // alone.
  if ((node.TagClass() & 0x80) != 0) {
    return kContextSpecific;
  }
  return node.TagNumber() < kTypeNames.size() ? kTypeNames[node.TagNumber()] : kNoObject;
}

unsigned char Asn1TagFromName(std::string_view name) {
  if (name == kContextSpecific) {
    return kContextSpecificTag;
  }
  // The table holds this name at several indexes, so without this test the search would return 0
  // for it.
  if (name == kNoObject) {
    return kAsn1NoMatch;
  }
  for (size_t number = 0; number < kTypeNames.size(); ++number) {
    if (kTypeNames[number] == name) {
      return static_cast<unsigned char>(number);
    }
  }
  return kAsn1NoMatch;
}

std::string Asn1TreeToXml(const Asn1Node& root) {
  std::string out = "<?xml version=\"1.0\" ?>";
  Asn1NodeToXml(root, out);
  return out;
}

void Asn1NodeToXml(const Asn1Node& node, std::string& out) {
  const std::string_view name = Asn1NameFromTag(node);
  out += '<';
  out += name;
  if (node.TagClass() == kUniversal && node.TagNumber() == kNullTag) {
    out += " />";
    return;
  }
  if (node.TagClass() == kContextSpecificClass) {
    out += " order=\"";
    out += std::to_string(node.TagNumber());
    out += '"';
  }
  out += '>';
  out += kz4::text::HexText(node.Value(), kz4::text::HexCase::kLower);
  for (const auto& child : node.Children()) {
    Asn1NodeToXml(*child, out);
  }
  out += "</";
  out += name;
  out += '>';
}

std::vector<unsigned char> XmlNodeToDer(const xercesc::DOMNode* node) {
  std::vector<unsigned char> der;
  // On failure, bytes already gathered from earlier siblings are discarded too, so a caller never
  // gets a partial encoding.
  if (node == nullptr || !AppendChildrenDer(*node, 1, der)) {
    return {};
  }
  return der;
}

unsigned char WriteDerElement(std::vector<unsigned char>& out, std::string_view name,
                              std::string_view orderText, std::span<const unsigned char> contents) {
  const unsigned char tag = Asn1TagFromName(name);
  // Every refusal comes before the first push_back, which leaves out untouched; the size limit
  // also keeps the cast to uint32_t below lossless.
  if (tag == kAsn1NoMatch || contents.size() > std::numeric_limits<uint32_t>::max()) {
    return kAsn1NoMatch;
  }
  unsigned char identifier = tag;
  if (tag == kContextSpecificTag) {
    const std::optional<unsigned> order = OrderFromText(orderText);
    if (!order) {
      return kAsn1NoMatch;
    }
    // 0xA0 joins the context-specific class bit and the constructed bit; order 3 gives 0xA3.
    identifier = static_cast<unsigned char>(0xA0 | *order);
  } else if (name == "SEQUENCE" || name == "SET") {
    // Sets the constructed bit: SEQUENCE 16 becomes 0x30, SET 17 becomes 0x31.
    identifier = static_cast<unsigned char>(tag | 0x20);
  }
  out.push_back(identifier);
  if (contents.size() < 0x80) {
    out.push_back(static_cast<unsigned char>(contents.size()));
  } else {
    // The long form gives the count of length bytes first: 200 bytes of contents are announced as
    // 81 C8, 300 as 82 01 2C.
    const auto lengthBytes = UIntToBigEndianBytes(static_cast<uint32_t>(contents.size()));
    out.push_back(static_cast<unsigned char>(0x80 | lengthBytes.size()));
    out.insert(out.end(), lengthBytes.begin(), lengthBytes.end());
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return identifier;
}
