#include "TickedSignatures.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <functional>
#include <map>
#include <string>

namespace {

// Which signature the node is, wherever it stands in the file: its own Id and, for a
// countersignature, the Id it was found by, which engines write alike in every file, and its
// signer's certificate, signing time and references, which tell one signature from another of
// that Id. A tick follows the signature when one before it leaves the file or one is added.
std::u16string SignatureOf(const SignatureNode& node) {
  std::u16string name = node.elementId + u"\n" + node.id + u"\n" + node.hash + u"\n" + node.signingTime;
  for (const std::vector<std::u16string>* references : {&node.objectReferences, &node.fileReferences}) {
    for (const std::u16string& reference : *references) {
      name += u"\n" + reference;
    }
    name += u"\n";
  }
  return name;
}

// The signature and how many alike came before it in the tree (`seen` counts them): a file may
// hold one signature twice, and each copy keeps a tick of its own.
std::u16string NameOf(const SignatureNode& node, std::map<std::u16string, int>& seen) {
  const std::u16string signature = SignatureOf(node);
  const std::string copy = std::to_string(seen[signature]++);
  return signature + std::u16string(copy.begin(), copy.end());
}

// Visits each item beside its node, level by level, as far as both go.
void EachItem(const QTreeWidgetItem* parent, const QTreeWidget& tree, const std::vector<SignatureNode>& nodes,
              const std::function<void(QTreeWidgetItem&, const SignatureNode&)>& visit) {
  const int items = parent != nullptr ? parent->childCount() : tree.topLevelItemCount();
  for (int i = 0; i < items && static_cast<size_t>(i) < nodes.size(); ++i) {
    QTreeWidgetItem* item = parent != nullptr ? parent->child(i) : tree.topLevelItem(i);
    const SignatureNode& node = nodes[static_cast<size_t>(i)];
    visit(*item, node);
    EachItem(item, tree, node.children, visit);
  }
}

}  // namespace

std::set<std::u16string> TickedSignatures(const QTreeWidget& tree, const std::vector<SignatureNode>& nodes) {
  std::set<std::u16string> names;
  std::map<std::u16string, int> seen;
  EachItem(nullptr, tree, nodes, [&](QTreeWidgetItem& item, const SignatureNode& node) {
    const std::u16string name = NameOf(node, seen);
    if (item.checkState(0) == Qt::Checked) {
      names.insert(name);
    }
  });
  return names;
}

size_t TickSignatures(QTreeWidget& tree, const std::vector<SignatureNode>& nodes, const std::set<std::u16string>& names) {
  std::map<std::u16string, int> seen;
  size_t ticked = 0;
  EachItem(nullptr, tree, nodes, [&](QTreeWidgetItem& item, const SignatureNode& node) {
    if (names.count(NameOf(node, seen)) != 0) {
      item.setCheckState(0, Qt::Checked);
      ++ticked;
    }
  });
  return ticked;
}
