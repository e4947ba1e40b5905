#include "TickedSignatures.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <functional>

namespace {

// Where the node stands (the signature's position) and which it is: its own Id and, for a
// countersignature, the Id it was found by, which engines write alike in every file, and its
// signer's certificate, signing time and references, which tell one signature from another of
// that Id.
std::u16string NameOf(const SignatureNode& node) {
  const std::string position = std::to_string(node.signatureIndex);
  std::u16string name = std::u16string(position.begin(), position.end()) + u"\n" + node.elementId + u"\n" +
                        node.id + u"\n" + node.hash + u"\n" + node.signingTime;
  for (const std::vector<std::u16string>* references : {&node.objectReferences, &node.fileReferences}) {
    for (const std::u16string& reference : *references) {
      name += u"\n" + reference;
    }
    name += u"\n";
  }
  return name;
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
  EachItem(nullptr, tree, nodes, [&](QTreeWidgetItem& item, const SignatureNode& node) {
    if (item.checkState(0) == Qt::Checked) {
      names.insert(NameOf(node));
    }
  });
  return names;
}

void TickSignatures(QTreeWidget& tree, const std::vector<SignatureNode>& nodes, const std::set<std::u16string>& names) {
  EachItem(nullptr, tree, nodes, [&](QTreeWidgetItem& item, const SignatureNode& node) {
    if (names.count(NameOf(node)) != 0) {
      item.setCheckState(0, Qt::Checked);
    }
  });
}
