// The two DOM walks of the text canonicalisers. Both walk with an explicit stack, so that a deeply
// nested document from outside cannot exhaust the call stack, and neither enters an entity
// reference: the nodes of its expansion are read-only in the DOM and are written back as the
// reference.
#include <algorithm>
#include <xercesc/dom/DOMAttr.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "KZ4XMLObject.h"
#include "XmlCanonicalisers.h"
#include "XmlText.h"

namespace {

using xercesc::DOMAttr;
using xercesc::DOMElement;
using xercesc::DOMNode;

bool IsNamespaceDeclaration(const std::string& name) {
  return name == "xmlns" || name.starts_with("xmlns:");
}

// The declarations in scope: parallel lists of names and values.
struct Scope {
  std::vector<std::string> names;
  std::vector<std::string> values;
};

// Takes the element's declarations into the scope its children see and removes those that
// repeat one in scope; the attribute that moves into a removed one's place is looked at next.
void RemoveRepeats(DOMElement& element, Scope& scope) {
  xercesc::DOMNamedNodeMap* const attributes = element.getAttributes();
  for (XMLSize_t i = 0; i < attributes->getLength();) {
    auto* const attribute = static_cast<DOMAttr*>(attributes->item(i));
    const std::string name = kz4::xml::FromXml(attribute->getName());
    if (!IsNamespaceDeclaration(name)) {
      ++i;
      continue;
    }
    const std::string value = kz4::xml::FromXml(attribute->getValue());
    const auto found = std::find(scope.names.begin(), scope.names.end(), name);
    if (found == scope.names.end()) {
      scope.names.push_back(name);
      scope.values.push_back(value);
      ++i;
      continue;
    }
    std::string& inScope = scope.values[static_cast<size_t>(found - scope.names.begin())];
    if (inScope == value) {
      element.removeAttributeNode(attribute)->release();
    } else {
      inScope = value;
      ++i;
    }
  }
}

// Children worth descending into: not those of an entity reference.
DOMNode* FirstChildToWalk(const DOMNode& node) {
  return node.getNodeType() == DOMNode::ENTITY_REFERENCE_NODE ? nullptr : node.getFirstChild();
}

}  // namespace

void KZ4XMLObject::removeRepeatedNamespaceDeclarations(
    DOMNode* node, const std::vector<std::string>& inScopeNames,
    const std::vector<std::string>& inScopeValues) {
  // One frame per open level: the next node of that level to visit, and the scope the nodes of
  // that level were given. Without a node, the level is the root alone.
  struct Frame {
    DOMNode* next;
    bool onlyOne;
    Scope scope;
  };
  std::vector<Frame> stack;
  Scope given{inScopeNames, inScopeValues};
  if (node == nullptr) {
    if (m_root == nullptr) {
      return;
    }
    stack.push_back({m_root, true, std::move(given)});
  } else {
    stack.push_back({FirstChildToWalk(*node), false, std::move(given)});
  }
  while (!stack.empty()) {
    Frame& level = stack.back();
    DOMNode* const child = level.next;
    if (child == nullptr) {
      stack.pop_back();
      continue;
    }
    level.next = level.onlyOne ? nullptr : child->getNextSibling();
    DOMNode* const firstGrandchild = FirstChildToWalk(*child);
    const bool isElement = child->getNodeType() == DOMNode::ELEMENT_NODE;
    if (!isElement && firstGrandchild == nullptr) {
      continue;
    }
    // A copy per child: what one child declares, its siblings do not see.
    Scope scope = level.scope;
    if (isElement) {
      RemoveRepeats(*static_cast<DOMElement*>(child), scope);
    }
    if (firstGrandchild != nullptr) {
      stack.push_back({firstGrandchild, false, std::move(scope)});
    }
  }
}

std::vector<DOMNode*> KZ4XMLObject::markNamespaceDeclarations(DOMNode* node) {
  std::vector<DOMNode*> marked;
  DOMNode* const start = node != nullptr ? node : m_root;
  if (start == nullptr) {
    return marked;
  }
  const std::u16string marker = kz4::xml::ToXml(kNamespaceDeclarationMarker);
  // Document order over the subtree of start: first child, else the next sibling of the
  // nearest node on the way back up that has one.
  DOMNode* current = start;
  while (current != nullptr) {
    if (current->getNodeType() == DOMNode::ELEMENT_NODE) {
      auto* const element = static_cast<DOMElement*>(current);
      const std::string name = kz4::xml::FromXml(element->getNodeName());
      const size_t colon = name.find(':');
      const std::string needed =
          colon == std::string::npos ? std::string() : "xmlns:" + name.substr(0, colon);
      xercesc::DOMNamedNodeMap* const attributes = element->getAttributes();
      for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        auto* const attribute = static_cast<DOMAttr*>(attributes->item(i));
        const std::string attributeName = kz4::xml::FromXml(attribute->getName());
        if (IsNamespaceDeclaration(attributeName) && attributeName != needed) {
          attribute->setValue(kz4::xml::XmlPtr(marker));
          marked.push_back(attribute);
        }
      }
    }
    DOMNode* next = FirstChildToWalk(*current);
    while (next == nullptr && current != start) {
      next = current->getNextSibling();
      if (next == nullptr) {
        current = current->getParentNode();
      }
    }
    current = next;
  }
  return marked;
}
