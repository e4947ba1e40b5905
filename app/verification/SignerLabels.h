// How the pages' trees name a signature or countersignature: by its signer's short name, and
// when a sibling has the same signer, by its Id and signing time too, each on a line of its own
// under the name, so that two signatures of one signer are never two identical rows and what
// tells them apart is seen within the tree's width.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

// The name, followed by the Id and the signing time (what is known of the two) on lines of their
// own when `alike`.
inline std::u16string SignerLabel(const std::u16string& name, const std::u16string& elementId,
                                  const std::u16string& signingTime, bool alike) {
  std::u16string label = name;
  if (!alike) {
    return label;
  }
  if (!elementId.empty()) {
    label += u"\n" + elementId;
  }
  const size_t first = signingTime.find_first_not_of(u' ');
  if (first != std::u16string::npos) {
    label += u"\n" + signingTime.substr(first, signingTime.find_last_not_of(u' ') + 1 - first);
  }
  return label;
}

// Sets the label of every node and of its countersignatures, level by level; `name` is the
// node's member that holds the signer's short name. A node type has `label`, `elementId`,
// `signingTime` and `children`.
template <typename Node>
void LabelSiblings(std::vector<Node>& nodes, std::u16string Node::*name) {
  for (Node& node : nodes) {
    const bool alike = std::count_if(nodes.begin(), nodes.end(), [&](const Node& other) {
                         return other.*name == node.*name;
                       }) > 1;
    node.label = SignerLabel(node.*name, node.elementId, node.signingTime, alike);
    LabelSiblings(node.children, name);
  }
}

