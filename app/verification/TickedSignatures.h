// The ticks of the verification page's tree, kept across a new reading of the file: each ticked
// signature or countersignature is named by its Ids, signer, signing time and references (not by
// its place in the file), so that a tick comes back only on the same signature found again.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "SignatureNode.h"

class QTreeWidget;

// The names of the ticked items' nodes; the tree's items stand in the nodes' order.
std::set<std::u16string> TickedSignatures(const QTreeWidget& tree, const std::vector<SignatureNode>& nodes);

// Ticks the items whose nodes bear one of the names; the others stay as they are. Returns how
// many it ticked: fewer than the names when ticked signatures are no longer in the tree.
size_t TickSignatures(QTreeWidget& tree, const std::vector<SignatureNode>& nodes, const std::set<std::u16string>& names);
