// Slash-path queries of KZ4XMLObject: paths of element names compared after upper-casing a to z,
// "." for any element of a level, ".." for any number of levels, an index counted over the
// whole search; searches by Id attribute and by element name.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "AsciiCase.h"
#include "KZ4XMLObject.h"
#include "Utf.h"
#include "XmlText.h"
#include "XmlTreeWalk.h"

using kz4::xml::FromXml;
using xercesc::DOMNode;

namespace {

// Element examinations one search may make when a ".." step can expand. The search counts every
// way of assigning levels to ".." steps, which grows exponentially with the number of such steps
// on nested elements of the same names; real documents need a few times their element count.
// A search over the bound answers as one that found nothing.
constexpr uint64_t kMaxDescendingVisits = uint64_t{1} << 24;

char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? c - u'a' + u'A' : c; }

using kz4::text::ToUpperAscii;

struct Step {
  enum class Kind { kAny, kDescend, kName };
  Kind kind = Kind::kName;
  // The name in UTF-16, a to z upper-cased; empty when the step is not valid UTF-8, for then it
  // equals the narrow form of no element name.
  std::u16string upperName;
};

std::vector<Step> CompileSteps(const std::vector<std::string>& pieces) {
  std::vector<Step> steps;
  steps.reserve(pieces.size());
  for (const std::string& piece : pieces) {
    Step step;
    if (piece == ".") {
      step.kind = Step::Kind::kAny;
    } else if (piece == "..") {
      step.kind = Step::Kind::kDescend;
    } else if (kz4::text::Utf8ToUtf16(piece, step.upperName)) {
      for (char16_t& c : step.upperName) {
        c = UpperAscii(c);
      }
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// The qualified name, a to z upper-cased, equals the step's name. A ".." used as a name matches
// nothing: no element can be called that.
bool StepMatches(const Step& step, const DOMNode* element) {
  if (step.kind == Step::Kind::kAny) {
    return true;
  }
  if (step.kind == Step::Kind::kDescend || step.upperName.empty()) {
    return false;
  }
  const XMLCh* name = element->getNodeName();
  size_t i = 0;
  for (; name[i] != 0; ++i) {
    if (i >= step.upperName.size() || UpperAscii(name[i]) != step.upperName[i]) {
      return false;
    }
  }
  return i == step.upperName.size();
}

enum class SearchEnd { kStopped, kFinished, kOverBudget };

thread_local uint64_t t_elementsCompared = 0;

// The search of every child element of `root` against the steps, in the order the recursive
// depth-first search meets its matches, on an explicit stack so that deep documents cannot
// exhaust the call stack (the stack holds one frame per document level). `onMatch` gets each
// match and returns true to end the search.
template <typename OnMatch>
SearchEnd SearchPath(const DOMNode* root, const std::vector<Step>& steps, OnMatch&& onMatch) {
  if (root == nullptr || steps.empty()) {
    return SearchEnd::kFinished;
  }
  const size_t last = steps.size() - 1;
  const auto expands = [&](size_t step) {
    return steps[step].kind == Step::Kind::kDescend && step != last;
  };
  bool bounded = false;
  for (size_t i = 0; i < last; ++i) {
    bounded = bounded || expands(i);
  }

  // One frame: the children of a node being compared with step `step`, `child` the current one.
  enum class Phase : uint8_t { kCompare, kExpand, kNext };
  struct Frame {
    const DOMNode* child;
    size_t step;
    Phase phase;
  };
  std::vector<Frame> stack{{root->getFirstChild(), 0, Phase::kCompare}};
  uint64_t visits = 0;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    const DOMNode* child = frame.child;
    if (child == nullptr) {
      stack.pop_back();
      continue;
    }
    const size_t step = frame.step;
    switch (frame.phase) {
      case Phase::kCompare: {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE) {
          frame.phase = Phase::kNext;
          break;
        }
        if (bounded && ++visits > kMaxDescendingVisits) {
          return SearchEnd::kOverBudget;
        }
        ++t_elementsCompared;
        frame.phase = Phase::kExpand;
        // A ".." step first tries to span no level: the child is compared with the next step.
        const size_t compared = expands(step) ? step + 1 : step;
        if (StepMatches(steps[compared], child)) {
          if (compared == last) {
            if (onMatch(child)) {
              return SearchEnd::kStopped;
            }
          } else {
            stack.push_back({child->getFirstChild(), compared + 1, Phase::kCompare});
          }
        }
        break;
      }
      case Phase::kExpand:
        frame.phase = Phase::kNext;
        // Then the ".." spans this child's level and goes on below it.
        if (expands(step)) {
          stack.push_back({child->getFirstChild(), step, Phase::kCompare});
        }
        break;
      case Phase::kNext:
        frame.child = child->getNextSibling();
        frame.phase = Phase::kCompare;
        break;
    }
  }
  return SearchEnd::kFinished;
}

// The target of every query with an element's own attributes: the matched element, or the root
// for the empty path.
const DOMNode* TargetOf(KZ4XMLObject& object, const char* path, int index, bool emptyPath) {
  return emptyPath ? object.getDoc() : object.findNode(path, index);
}

}  // namespace

std::vector<std::string> KZ4XMLObject::splitPath(const char* path) {
  std::vector<std::string> steps;
  if (path == nullptr) {
    return steps;
  }
  const std::string_view text(path);
  size_t position = 0;
  while (position < text.size()) {
    size_t slash = text.find('/', position);
    if (slash == std::string_view::npos) {
      slash = text.size();
    }
    if (slash > position) {
      steps.emplace_back(text.substr(position, slash - position));
    }
    position = slash + 1;
  }
  return steps;
}

DOMNode* KZ4XMLObject::matchPath(const std::vector<std::string>& steps, int index, int* count) {
  if (count == nullptr && index < 0) {
    return nullptr;  // a negative index matches nothing
  }
  const std::vector<Step> compiled = CompileSteps(steps);
  const DOMNode* found = nullptr;
  int64_t seen = 0;
  const SearchEnd end = SearchPath(m_root, compiled, [&](const DOMNode* match) {
    if (seen == index) {
      found = match;
    }
    ++seen;
    return count == nullptr && found != nullptr;
  });
  if (end == SearchEnd::kOverBudget) {
    found = nullptr;
    seen = 0;
  }
  if (count != nullptr) {
    *count = static_cast<int>(std::min<int64_t>(seen, std::numeric_limits<int>::max()));
  }
  return const_cast<DOMNode*>(found);
}

std::string KZ4XMLObject::nodeText(const DOMNode* element) {
  if (element == nullptr) {
    return {};
  }
  for (const DOMNode* child = element->getFirstChild(); child != nullptr;
       child = child->getNextSibling()) {
    if (child->getNodeType() == DOMNode::TEXT_NODE) {
      return FromXml(child->getNodeValue());
    }
  }
  return {};
}

DOMNode* KZ4XMLObject::findById(const std::vector<std::string>& ids, bool ignoreCase) {
  if (m_root == nullptr || ids.empty()) {
    return nullptr;
  }
  std::vector<std::string> wanted = ids;
  if (ignoreCase) {
    for (std::string& id : wanted) {
      id = ToUpperAscii(id);
    }
  }
  const DOMNode* found = kz4::xml::ForEachIdAttribute(
      kz4::xml::NextInDocumentOrder(m_root, m_root), m_root,
      [&wanted, ignoreCase](const DOMNode*, const XMLCh* raw) {
        std::string value = FromXml(raw);
        if (value.empty()) {
          return false;
        }
        if (ignoreCase) {
          value = ToUpperAscii(value);
        }
        return std::find(wanted.begin(), wanted.end(), value) != wanted.end();
      });
  return const_cast<DOMNode*>(found);
}

std::string KZ4XMLObject::getValue(const char* path, int index) {
  const std::vector<std::string> steps = splitPath(path);
  return nodeText(steps.empty() ? m_root : matchPath(steps, index, nullptr));
}

std::string KZ4XMLObject::getElement(const char* path, int index) {
  const DOMNode* element = findNode(path, index);
  return element == nullptr ? std::string() : SerializeNode(element);
}

DOMNode* KZ4XMLObject::findNode(const char* path, int index) {
  const std::vector<std::string> steps = splitPath(path);
  if (steps.empty() || index < 0) {
    return nullptr;
  }
  return matchPath(steps, index, nullptr);
}

std::vector<DOMNode*> KZ4XMLObject::findNodes(const char* path) {
  std::vector<DOMNode*> found;
  const std::vector<std::string> steps = splitPath(path);
  if (steps.empty()) {
    return found;
  }
  const SearchEnd end = SearchPath(m_root, CompileSteps(steps), [&found](const DOMNode* match) {
    found.push_back(const_cast<DOMNode*>(match));
    return false;
  });
  if (end == SearchEnd::kOverBudget) {
    found.clear();  // as findNode answers nothing for every index then
  }
  return found;
}

uint64_t KZ4XMLObject::PathElementsCompared() { return t_elementsCompared; }

int KZ4XMLObject::getCount(const char* path) {
  const std::vector<std::string> steps = splitPath(path);
  if (steps.empty()) {
    return -1;
  }
  int count = 0;
  matchPath(steps, -1, &count);
  return count;
}

std::string KZ4XMLObject::getAttribute(const char* path, const char* upperCaseName, int index) {
  try {
    const DOMNode* element = TargetOf(*this, path, index, splitPath(path).empty());
    const xercesc::DOMNamedNodeMap* attributes =
        element == nullptr ? nullptr : element->getAttributes();
    if (attributes == nullptr || upperCaseName == nullptr) {
      return {};
    }
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
      const DOMNode* attribute = attributes->item(i);
      if (ToUpperAscii(FromXml(attribute->getNodeName())) == upperCaseName) {
        return FromXml(attribute->getNodeValue());
      }
    }
  } catch (...) {
    // Whatever the document raises while it is read answers as a missing attribute.
  }
  return {};
}

int KZ4XMLObject::findNamespacePrefix(const char* path, const char* value, int index,
                                      std::string& output) {
  try {
    const DOMNode* element = TargetOf(*this, path, index, splitPath(path).empty());
    if (element == nullptr) {
      return -1;
    }
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    if (attributes == nullptr || value == nullptr || *value == '\0') {
      return -11;
    }
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
      const DOMNode* attribute = attributes->item(i);
      if (FromXml(attribute->getNodeValue()) == value) {
        output = ToUpperAscii(FromXml(attribute->getNodeName()));
        return 0;
      }
    }
    return -11;
  } catch (...) {
    return -12;
  }
}

std::string KZ4XMLObject::findNamespacePrefixAt(const char* path, const char* value, int index) {
  std::string name;
  return findNamespacePrefix(path, value, index, name) == 0 ? name : std::string();
}

std::string KZ4XMLObject::getElementByAttribute(const char* path, const char* upperCaseName,
                                                const char* value, int n) {
  if (upperCaseName == nullptr || value == nullptr || *value == '\0' || n < 0) {
    return {};
  }
  try {
    int counter = 0;
    const DOMNode* found = nullptr;
    // Counts the matching attributes of one element; true when the n-th is among them.
    const auto examine = [&](const DOMNode* element) {
      const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
      for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
        const DOMNode* attribute = attributes->item(i);
        if (ToUpperAscii(FromXml(attribute->getNodeName())) == upperCaseName &&
            FromXml(attribute->getNodeValue()) == value) {
          if (counter == n) {
            found = element;
            return true;
          }
          ++counter;
        }
      }
      return false;
    };
    const std::vector<std::string> steps = splitPath(path);
    if (steps.empty()) {
      if (m_root != nullptr) {
        examine(m_root);
      }
    } else if (SearchPath(m_root, CompileSteps(steps), examine) == SearchEnd::kOverBudget) {
      found = nullptr;
    }
    return found == nullptr ? std::string() : SerializeNode(found);
  } catch (...) {
    return {};
  }
}

std::string KZ4XMLObject::getValueById(const char* idList) {
  const std::vector<std::string> ids = splitPath(idList);
  return nodeText(ids.empty() ? m_root : findById(ids, false));
}

std::string KZ4XMLObject::getElementById(const char* idList) {
  const DOMNode* element = findNodeById(idList);
  return element == nullptr ? std::string() : SerializeNode(element);
}

DOMNode* KZ4XMLObject::findNodeById(const char* idList) {
  return findById(splitPath(idList), false);
}

int KZ4XMLObject::checkId(const std::vector<std::string>& texts) {
  return findById(texts, true) != nullptr ? 1 : -1;
}

std::vector<DOMNode*> KZ4XMLObject::getElementsByName(const char* name) {
  std::vector<DOMNode*> elements;
  if (m_root == nullptr || name == nullptr || *name == '\0') {
    return elements;
  }
  std::u16string wanted;
  if (!kz4::text::Utf8ToUtf16(name, wanted)) {
    return elements;  // no element name has this narrow form
  }
  for (const DOMNode* node = kz4::xml::NextInDocumentOrder(m_root, m_root); node != nullptr;
       node = kz4::xml::NextInDocumentOrder(node, m_root)) {
    if (node->getNodeType() == DOMNode::ELEMENT_NODE &&
        std::u16string_view(reinterpret_cast<const char16_t*>(node->getNodeName())) == wanted) {
      elements.push_back(const_cast<DOMNode*>(node));
    }
  }
  return elements;
}

bool KZ4XMLObject::WalkTopElements() {
  // Reads the first two element levels and their attributes; nothing depends on what it reads.
  const auto readAttributes = [](const DOMNode* element) {
    const xercesc::DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
      (void)attributes->item(i)->getNodeValue();
    }
  };
  for (const DOMNode* top = m_root == nullptr ? nullptr : m_root->getFirstChild(); top != nullptr;
       top = top->getNextSibling()) {
    if (top->getNodeType() != DOMNode::ELEMENT_NODE) {
      continue;
    }
    readAttributes(top);
    for (const DOMNode* child = top->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
      if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
        readAttributes(child);
      }
    }
  }
  return true;
}
