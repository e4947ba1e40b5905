// How the pages' trees name a signature or countersignature: by its signer's short name, and
// when a sibling has the same signer, by its Id and signing time too, so that two signatures of
// one signer are never two identical rows.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

// The name, followed by " (Id, signing time)" of what is known of the two when `alike`.
inline std::u16string SignerLabel(const std::u16string& name, const std::u16string& elementId,
                                  const std::u16string& signingTime, bool alike) {
  std::u16string details = elementId;
  const size_t first = signingTime.find_first_not_of(u' ');
  if (first != std::u16string::npos) {
    const std::u16string time = signingTime.substr(first, signingTime.find_last_not_of(u' ') + 1 - first);
    details += (details.empty() ? u"" : u", ") + time;
  }
  return alike && !details.empty() ? name + u" (" + details + u")" : name;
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
