/*
 * Answers whether a signature can still take a new unsigned property by looking for archive time
 * stamps first among its own unsigned signature properties, then after it and after each of its
 * ancestors.
 */
#include "ArchivedProperties.h"

#include <xercesc/dom/DOMNode.hpp>

#include "KZ4XMLSignatureChecks.h"
#include "XmlUris.h"

using xercesc::DOMNode;

bool IsArchiveTimeStampElement(const DOMNode* node) {
  return IsNamed(node, kz4::uri::kXades132, "ArchiveTimeStamp") ||
         IsNamed(node, kz4::uri::kXades141, "ArchiveTimeStamp");
}

namespace {

bool ArchiveStampFollows(const DOMNode* node) {
  for (const DOMNode* next = node->getNextSibling(); next != nullptr; next = next->getNextSibling()) {
    if (IsArchiveTimeStampElement(next)) {
      return true;
    }
  }
  return false;
}

// The first element child of parent with that XAdES local name, or null.
const DOMNode* XadesChild(const DOMNode* parent, const char* localName) {
  return parent == nullptr ? nullptr : FirstChildNamed(parent, kz4::uri::kXades132, localName);
}

}  // namespace

bool ArchiveTimeStampForbidsChange(const DOMNode* qualifyingProperties) {
  const DOMNode* own =
      XadesChild(XadesChild(qualifyingProperties, "UnsignedProperties"), "UnsignedSignatureProperties");
  // When either container is missing, own is null and the search goes straight on to the
  // ancestors.
  for (const DOMNode* child = own == nullptr ? nullptr : own->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (IsArchiveTimeStampElement(child)) {
      return true;
    }
  }
  // Only later siblings count at each level. For a countersignature inside a property that an
  // ArchiveTimeStamp follows, the climb reaches that property and finds the stamp beside it.
  for (const DOMNode* node = qualifyingProperties; node != nullptr; node = node->getParentNode()) {
    if (ArchiveStampFollows(node)) {
      return true;
    }
  }
  return false;
}
