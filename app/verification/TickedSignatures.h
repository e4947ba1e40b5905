// The ticks of the verification page's tree, kept across a new reading of the file: each ticked
// signature or countersignature is named by its place in the file and its Ids, so that a tick
// comes back only on the same signature found again.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "SignatureNode.h"

class QTreeWidget;

// The names of the ticked items' nodes; the tree's items stand in the nodes' order.
std::set<std::u16string> TickedSignatures(const QTreeWidget& tree, const std::vector<SignatureNode>& nodes);

// Ticks the items whose nodes bear one of the names; the others stay as they are.
void TickSignatures(QTreeWidget& tree, const std::vector<SignatureNode>& nodes, const std::set<std::u16string>& names);
