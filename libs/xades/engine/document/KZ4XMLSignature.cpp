// The signature reader's document and selection: parsing, the search by position and by Id,
// counting, and the accessors.
#include "KZ4XMLSignature.h"

#include <algorithm>
#include <string_view>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "IdIndex.h"
#include "SignedInfoDirectory.h"
#include "XmlText.h"

using xercesc::DOMNode;

namespace {

// The first element child of parent, and the element after node among its siblings.
DOMNode* FirstElementChild(const DOMNode* parent) {
  // Whitespace text, comments and processing instructions between elements are child nodes too, so
  // they are stepped over. The result is null when parent has no element child; parent itself must
  // not be null, as it is dereferenced at once.
  DOMNode* child = parent->getFirstChild();
  while (child != nullptr && child->getNodeType() != DOMNode::ELEMENT_NODE) {
    child = child->getNextSibling();
  }
  return child;
}

DOMNode* NextElementSibling(const DOMNode* node) {
  DOMNode* next = node->getNextSibling();
  while (next != nullptr && next->getNodeType() != DOMNode::ELEMENT_NODE) {
    next = next->getNextSibling();
  }
  return next;
}

// The local part of the element's qualified name (after the first colon), upper-cased a to z.
bool LocalNameIs(const DOMNode* element, std::string_view upperLocalName) {
  std::string name = kz4::xml::FromXml(element->getNodeName());
  const size_t colon = name.find(':');
  if (colon != std::string::npos) {
    name.erase(0, colon + 1);
  }
  // Only a to z change, whatever the locale, so ds:Signature becomes SIGNATURE. The caller must
  // pass its name already in upper case, or nothing matches.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; });
  return name == upperLocalName;
}

}  // namespace

// Null text, a failed parse and a missing signature all leave found negative and end in the same
// reset. That reset clears document but leaves any parsed tree in xmlObject, which is why Reselect
// and SignatureBelowContainer ask xmlObject for the tree and not document.
KZ4XMLSignature::KZ4XMLSignature(const char* documentText, int32_t position)
    : wantedIndex(std::max(position, 0)) {
  int32_t found = -1;
  if (documentText != nullptr && xmlObject.setXml(documentText, true) >= 0) {
    document = xmlObject.getDocument();
    found = Locate(dsPrefix, xadesPrefix, signatureNode, nullptr);
  }
  replacementList = nullptr;
  if (found < 0) {
    document = nullptr;
    signatureNode = nullptr;
    signatureKind = kSignatureKindNone;
  }
}

// The body runs before the members are destroyed, so the index is detached while xmlObject still
// holds the tree it was read from.
KZ4XMLSignature::~KZ4XMLSignature() { ForgetIds(); }

void KZ4XMLSignature::IndexIds() {
  if (idIndex == nullptr && document != nullptr) {
    idIndex = kz4::xades::IdIndex::Attached(document);
  }
}

// Harmless when repeated or when nothing was indexed. The directory goes along with the index
// because Directory answers only while an index stands.
void KZ4XMLSignature::ForgetIds() {
  directory.reset();
  if (idIndex != nullptr) {
    kz4::xades::IdIndex::Detach(idIndex);
    idIndex.reset();
  }
}

// Must run before nodes are removed: the candidates hold plain node pointers, and the flag set
// here is what stops Reselect from using them afterwards.
void KZ4XMLSignature::TreeChanges() {
  treeChanged = true;
  ForgetIds();
}

void KZ4XMLSignature::ReadCandidates() {
  candidates = Candidates{};
  // Set before the early returns, so that a document without a root or without signatures is not
  // searched again at each Reselect.
  candidates.read = true;
  const xercesc::DOMDocument* parsed = xmlObject.getDocument();
  DOMNode* root = parsed == nullptr ? nullptr : parsed->getDocumentElement();
  if (root == nullptr) {
    return;
  }
  Candidate candidate;
  candidate.kind = IdentifySignature(root, &candidate.dsPrefix, &candidate.xadesPrefix);
  if (candidate.kind >= kSignatureKindXmlDsig) {
    candidates.rootIsSignature = true;
    candidate.node = root;
    candidates.signatures.push_back(std::move(candidate));
    return;
  }
  for (DOMNode* child = FirstElementChild(root); child != nullptr;
       child = NextElementSibling(child)) {
    // Set for any element child, signature or not, to agree with what SignatureAtPosition reports
    // for the same tree.
    candidates.amongChildren = true;
    Candidate recognised;
    recognised.kind = IdentifySignature(child, &recognised.dsPrefix, &recognised.xadesPrefix);
    if (recognised.kind >= kSignatureKindXmlDsig) {
      recognised.node = child;
      candidates.signatures.push_back(std::move(recognised));
    }
  }
}

// True means the selection was redone, not that a signature was found: a position past the last
// one also answers true, with signatureKind -1 and no document. Callers must therefore look at
// signatureKind as well.
bool KZ4XMLSignature::Reselect(int32_t position) {
  if (treeChanged || xmlObject.getDocument() == nullptr) {
    return false;
  }
  if (!candidates.read) {
    ReadCandidates();
  }
  // The state a new reader starts from, then Locate's answer from the candidates.
  document = xmlObject.getDocument();
  wantedIndex = std::max(position, 0);
  dsPrefix.clear();
  xadesPrefix.clear();
  signatureNode = nullptr;
  signatureKind = kSignatureKindNone;
  // Assigned both ways here, whereas Locate only ever raises the flag to 1; a kept reader must not
  // carry it over from an earlier selection.
  inSignatureList = candidates.amongChildren ? 1 : 0;
  replacementList = nullptr;
  const size_t wanted = static_cast<size_t>(wantedIndex);
  // With children Signature, Data, Signature there are two candidates: position 1 takes the second
  // Signature, and position 2 lands here.
  if (wanted >= candidates.signatures.size()) {
    document = nullptr;
    return true;
  }
  const Candidate& chosen = candidates.signatures[wanted];
  signatureKind = chosen.kind;
  dsPrefix = chosen.dsPrefix;
  if (chosen.kind == kSignatureKindXades) {
    xadesPrefix = chosen.xadesPrefix;
  }
  signatureNode = chosen.node;
  return true;
}

// Goes by name alone and stops at the second match, so it costs little; a Signature element that
// IdentifySignature would reject still counts.
bool KZ4XMLSignature::HoldsSeveralSignatureElements() const {
  const xercesc::DOMDocument* parsed = xmlObject.getDocument();
  const DOMNode* root = parsed == nullptr ? nullptr : parsed->getDocumentElement();
  int named = 0;
  for (const DOMNode* child = root == nullptr ? nullptr : FirstElementChild(root);
       child != nullptr && named < 2; child = NextElementSibling(child)) {
    named += LocalNameIs(child, "SIGNATURE") ? 1 : 0;
  }
  return named > 1;
}

// The directory is kept between calls and rebuilt when the selected node or its prefix differs.
// The reader owns it, so a returned pointer lasts only until such a rebuild or ForgetIds.
const kz4::xades::SignedInfoDirectory* KZ4XMLSignature::Directory() const {
  if (idIndex == nullptr || signatureNode == nullptr) {
    return nullptr;
  }
  const std::string p = dsPrefix.empty() ? std::string() : dsPrefix + ":";
  if (directory == nullptr || !directory->IsFor(signatureNode, p)) {
    directory = std::make_unique<kz4::xades::SignedInfoDirectory>(signatureNode, p);
  }
  return directory.get();
}

// The search fills locals that are copied out on success only. This matters because the
// constructor and SelectByIndex pass the reader's own members as outputs, which a failed search
// must leave alone; signatureKind, though, is reset first in every case.
int32_t KZ4XMLSignature::Locate(std::string& dsPrefixOut, std::string& xadesPrefixOut,
                                DOMNode*& signatureOut, DOMNode** qualifyingPropertiesOut) {
  signatureKind = kSignatureKindNone;
  // The parsed document; an object holding none would serialise to an empty text.
  const xercesc::DOMDocument* parsed = xmlObject.getDocument();
  const DOMNode* root = parsed == nullptr ? nullptr : parsed->getDocumentElement();
  if (root == nullptr) {
    return -1;
  }
  int32_t kind = kSignatureKindNone;
  std::string ds;
  std::string xades;
  bool amongChildren = false;
  DOMNode* found = SignatureAtPosition(root, wantedIndex, kind, ds, xades, amongChildren);
  if (amongChildren) {
    inSignatureList = 1;
  }
  if (found == nullptr) {
    return -2;
  }

  signatureKind = kind;
  dsPrefixOut = ds;
  if (kind == kSignatureKindXades) {
    xadesPrefixOut = xades;
  }
  signatureOut = found;
  if (qualifyingPropertiesOut != nullptr) {
    try {
      // The last Object holding a QualifyingProperties wins.
      for (const DOMNode* object = FirstElementChild(found); object != nullptr;
           object = NextElementSibling(object)) {
        if (!LocalNameIs(object, "OBJECT")) {
          continue;
        }
        for (DOMNode* child = FirstElementChild(object); child != nullptr;
             child = NextElementSibling(child)) {
          if (LocalNameIs(child, "QUALIFYINGPROPERTIES")) {
            *qualifyingPropertiesOut = child;
            // Leaves the inner loop only. Within one Object the first QualifyingProperties is
            // taken, and a later Object holding one overwrites it.
            break;
          }
        }
      }
    } catch (...) {
      // The signature itself was found; a failing look at its Objects does not undo that.
    }
  }
  return 0;
}

// Walks with its own stack instead of recursion, so deep nesting does not use up the call stack.
// The visiting order does not matter, as only existence is asked.
bool KZ4XMLSignature::SignatureBelowContainer() {
  const xercesc::DOMDocument* parsed = xmlObject.getDocument();
  const DOMNode* root = parsed == nullptr ? nullptr : parsed->getDocumentElement();
  if (root == nullptr || IdentifySignature(root, nullptr, nullptr) >= kSignatureKindXmlDsig) {
    return false;
  }
  // The grandchildren of the document element and below, none of a signature's own subtree.
  std::vector<const DOMNode*> pending;
  for (const DOMNode* child = FirstElementChild(root); child != nullptr;
       child = NextElementSibling(child)) {
    // A recognised child is reachable by position and its subtree may hold countersignatures, so
    // neither is searched; of other children only the descendants are queued.
    if (IdentifySignature(child, nullptr, nullptr) < kSignatureKindXmlDsig) {
      for (const DOMNode* below = FirstElementChild(child); below != nullptr;
           below = NextElementSibling(below)) {
        pending.push_back(below);
      }
    }
  }
  while (!pending.empty()) {
    const DOMNode* element = pending.back();
    pending.pop_back();
    // By name first: recognition reads paths, and most elements are no candidates.
    if (LocalNameIs(element, "SIGNATURE") &&
        IdentifySignature(element, nullptr, nullptr) >= kSignatureKindXmlDsig) {
      return true;
    }
    for (const DOMNode* below = FirstElementChild(element); below != nullptr;
         below = NextElementSibling(below)) {
      pending.push_back(below);
    }
  }
  return false;
}

DOMNode* KZ4XMLSignature::SignatureAtPosition(const DOMNode* root, int32_t position,
                                              int32_t& kindOut, std::string& dsPrefixOut,
                                              std::string& xadesPrefixOut, bool& amongChildrenOut) {
  amongChildrenOut = false;
  if (root == nullptr) {
    return nullptr;
  }
  // Counts down over recognised signatures only. For children Signature A, Data, Signature B and
  // position 1, A lowers it to 0, Data is skipped and B is returned.
  int32_t toPass = std::max(position, 0);
  kindOut = IdentifySignature(root, &dsPrefixOut, &xadesPrefixOut);
  if (kindOut >= kSignatureKindXmlDsig) {
    // A signature as document element is the only one a position reaches: its own children
    // (countersignatures) are never searched.
    return toPass > 0 ? nullptr : const_cast<DOMNode*>(root);
  }
  // The children of the document element, as findNode with "./." and a rising index meets them;
  // those that are not signatures are neither selected nor counted.
  for (DOMNode* child = FirstElementChild(root); child != nullptr;
       child = NextElementSibling(child)) {
    amongChildrenOut = true;
    kindOut = IdentifySignature(child, &dsPrefixOut, &xadesPrefixOut);
    if (kindOut < kSignatureKindXmlDsig) {
      continue;
    }
    if (toPass == 0) {
      return child;
    }
    --toPass;
  }
  // The last child looked at may have been a signature that was passed over, so its kind must not
  // remain as the answer.
  kindOut = kSignatureKindNone;
  return nullptr;
}

// Counts under the selected node's own parent, the selected signature included.
int32_t KZ4XMLSignature::Count() {
  if (signatureNode == nullptr) {
    return -1;
  }
  if (inSignatureList == 0) {
    return 1;
  }
  const DOMNode* parent = signatureNode->getParentNode();
  if (parent == nullptr || parent->getNodeType() != DOMNode::ELEMENT_NODE) {
    return -3;
  }
  int32_t count = 0;
  for (const DOMNode* child = FirstElementChild(parent); child != nullptr;
       child = NextElementSibling(child)) {
    if (IdentifySignature(child, nullptr, nullptr) >= kSignatureKindXmlDsig) {
      ++count;
    }
  }
  return count;
}

// Locate's result is dropped, so callers learn of failure from signatureKind. The new wantedIndex
// stays even then.
void KZ4XMLSignature::SelectByIndex(int32_t position) {
  wantedIndex = std::max(position, 0);
  Locate(dsPrefix, xadesPrefix, signatureNode, nullptr);
}

// The prefixes are read into locals so that a failed lookup keeps the earlier selection's node and
// prefixes, while signatureKind is already overwritten. wantedIndex and inSignatureList are not
// touched.
int32_t KZ4XMLSignature::SelectById(const char* id) {
  DOMNode* element = id == nullptr ? nullptr : xmlObject.findNodeById(id);
  std::string ds;
  std::string xades;
  signatureKind = IdentifySignature(element, &ds, &xades);
  if (signatureKind < kSignatureKindXmlDsig) {
    return -1;
  }
  dsPrefix = ds;
  if (signatureKind == kSignatureKindXades) {
    xadesPrefix = xades;
  }
  signatureNode = element;
  return 0;
}

// Null after a failed construction or a Reselect that found no signature, even if xmlObject still
// holds a parsed tree.
xercesc::DOMDocument* KZ4XMLSignature::GetDocument() const { return document; }

DOMNode* KZ4XMLSignature::GetSignatureNode() const { return signatureNode; }

std::string KZ4XMLSignature::GetDsPrefix() const { return dsPrefix; }

std::string KZ4XMLSignature::GetXadesPrefix() const { return xadesPrefix; }
