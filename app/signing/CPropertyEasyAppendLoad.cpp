// The extension page's signature file: loading it, the tree of signatures and countersignatures,
// and the selection in the tree.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "AppLog.h"
#include "CPropertyEasyAppend.h"
#include "CurrentScreenTexts.h"
#include "FileUtilities.h"
#include "FittingSignatureFile.h"
#include "MyCertificate.h"
#include "PageHost.h"
#include "PageIds.h"
#include "QtText.h"
#include "RefusedSignatureReason.h"
#include "SignatureTextReading.h"
#include "SignerLabels.h"
#include "SigningPaths.h"

namespace {

// What a signature or countersignature whose certificate cannot be read is called in the tree.
constexpr char16_t kUnreadableSigner[] = u"?";

const TextEntry& PageText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][entry]; }

std::u16string ShortNameOf(const std::vector<uint8_t>& der) {
  MyCertificate certificate;
  if (der.empty() || !certificate.SetCertificate(der)) {
    return {};
  }
  return certificate.GetShortCertificateName();
}

}  // namespace

void CPropertyEasyAppend::ReadIdentity(AppendSignatureNode& node) {
  std::u16string own;
  if (m_analysis.GetCountersignedFile(node.id, node.id.empty() ? node.signature : 0, own) != 0 ||
      own.empty()) {
    return;
  }
  node.elementId = node.id.empty() ? RootElementId(own) : node.id;
  AnalizeSign alone;
  alone.SetSign(1, kOwnSignatureDeclaration + own);
  node.signingTime = ToU16(ToQString(alone.GetSignTime()).trimmed());
}

void CPropertyEasyAppend::OnEnChangeSignedFile() {
  if (m_bChangeSuppressed != 0) {
    m_bChangeSuppressed = 0;
    return;
  }
  if (m_bLoading != 0) {
    return;
  }
  m_bLoading = 1;
  ReadControls();
  if (LoadSignedFile(m_strSignedFile, false) == -1) {
    // The tree, the signer's name and box 1031 keep their state.
    DisableRunControls();
  }
  m_bLoading = 0;
}

void CPropertyEasyAppend::OnSignedFileTyped() {
  const std::u16string typed = ToU16(m_editFile->text());
  // A field left as loaded, or with a text already answered, is not answered again.
  if (typed.empty() || typed == m_strLoadedFile || typed == m_strAnsweredFile || m_bLoading != 0) {
    return;
  }
  WriteAppLog(u"start CPropertyEasyAppend::OnSignedFileTyped 1.290");
  m_strAnsweredFile = typed;
  const int loaded = LoadSignedFile(typed, true);
  if (loaded == -1) {
    ShowLoadedFileAgain();
  }
  // Once the field shows the loaded file again, the same name typed anew is answered anew.
  if (ToU16(m_editFile->text()) == m_strLoadedFile) {
    m_strAnsweredFile.clear();
  }
  WriteAppLog(u"end CPropertyEasyAppend::OnSignedFileTyped 1.295 " + LogNumber(loaded));
}

void CPropertyEasyAppend::ShowLoadedFileAgain() {
  // The refused file is not kept: the field, the tree and the forms show the file loaded before.
  if (m_strLoadedFile.empty()) {
    DisableRunControls();
    return;
  }
  const std::u16string loaded = m_strLoadedFile;
  if (LoadSignedFile(loaded, false) == -1) {
    // The loaded file went away meanwhile: nothing is loaded any more, and a later start on that
    // path is no longer brought to this page.
    m_strLoadedFile.clear();
    m_host.ServeOpenFile(kPageEasyAppend, u"");
    DisableRunControls();
  }
}

int CPropertyEasyAppend::LoadSignedFile(const std::u16string& path, bool report) {
  WriteAppLog(u"start CPropertyEasyAppend::LoadSignedFile 1.300 " + LogNumber(report ? 1 : 0));
  // The file shown loaded again, or the file a run or the editor wrote, keeps the selected
  // signature and the chosen target form.
  std::vector<int> keptPath;
  const QString keptTarget = m_listTargets->currentText();
  if (!path.empty() && (path == m_strLoadedFile || path == m_strWrittenFile)) {
    std::u16string name;
    std::u16string id;
    int signature = 0;
    if (GetSelectedSignature(name, keptPath, id, signature) != 0) {
      keptPath.clear();
    }
  }
  ClearRunChoices();

  const std::u16string local = LocalPath(path);
  if (local.empty() || FileExists(local, kBaseAbsolute, u"") == 0) {
    if (report) {
      Say(30, 31, MessageIcon::Error);
    }
    WriteAppLog(u"end CPropertyEasyAppend::LoadSignedFile 1.310 -1");
    return -1;
  }
  m_analysis.Clear();
  const bool loaded = m_analysis.SetSign(0, FileAddressOf(path)) == 0;
  const int form = loaded ? m_analysis.GetXadesType() : -1;
  if (form < 3) {
    if (report) {
      // The engine's refusal of a signature it holds is told as the verification page tells it.
      const std::u16string refusal = loaded ? RefusedSignatureReason(m_analysis) : u"";
      SayText(refusal.empty() ? PageText(32).text : refusal, u"XAdES", MessageIcon::Error);
    }
    WriteAppLog(u"end CPropertyEasyAppend::LoadSignedFile 1.320 -1 " + LogNumber(form));
    return -1;
  }
  m_nCurrentForm = form;

  m_nodes.clear();
  const int count = m_analysis.GetNumberOfSign();
  m_tree->clear();
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> der;
    AppendSignatureNode node;
    node.signature = i;
    // A signature whose certificate cannot be read keeps its place, so the ones after it are
    // still addressed by their own numbers.
    node.name = m_analysis.GetCertificate(u"", der, i) == 0 ? ShortNameOf(der) : u"";
    if (node.name.empty()) {
      node.name = kUnreadableSigner;
    }
    ReadIdentity(node);
    AddCountersignatures(u"", node, i);
    m_nodes.push_back(node);
  }
  LabelSiblings(m_nodes, &AppendSignatureNode::name);
  for (const AppendSignatureNode& node : m_nodes) {
    auto* item = new QTreeWidgetItem(m_tree, QStringList(ToQString(node.label)));
    item->setToolTip(0, item->text(0));
    InsertTreeChildren(item, node);
  }
  m_tree->expandAll();

  ReadControls();
  m_textSigner->setText(m_nodes.empty() ? QString() : ToQString(m_nodes.front().name));
  m_bChangeSuppressed = 1;
  m_bLoading = 1;
  m_editFile->setText(ToQString(path));
  m_bChangeSuppressed = 0;
  m_bLoading = 0;
  m_strLoadedFile = path;
  // A later start of the program on this file comes to this page.
  m_host.ServeOpenFile(kPageEasyAppend, path);

  EnableControls({m_frameForm, m_labelForm, m_textForm, m_listTargets, m_frameTarget, m_labelTarget, m_frameOutput,
                  m_labelOutput, m_checkReplace},
                 true);
  ReadControls();
  EnableControls({m_editOutput, m_buttonBrowseOutput}, m_bReplaceSource == 0);
  ProposeOutputFile(path);
  // The tree's frame and title go with the tree, so its title does not stay grey.
  EnableControls({m_frameServer, m_labelServer, m_checkAuthorisation, m_listServers, m_textSigner, m_tree,
                  m_frameTree, m_labelTree, m_checkCountersign},
                 true);

  FillServerList();
  EnableCredentials(false);
  if (m_listServers->count() > 0) {
    ShowServerCredentials(0);
  }
  const int shown = ShowSignatureForm(m_nCurrentForm, -1, 0);
  SelectAgain(keptPath, keptTarget);
  // One signature without countersignatures leaves nothing to choose: it is the one chosen.
  if (keptPath.empty() && m_tree->topLevelItemCount() == 1 && m_tree->topLevelItem(0)->childCount() == 0) {
    SelectAgain({0}, m_listTargets->currentText());
  }
  WriteAppLog(u"end CPropertyEasyAppend::LoadSignedFile 1.360 " + LogNumber(shown));
  return shown;
}

void CPropertyEasyAppend::AddCountersignatures(const std::u16string& id, AppendSignatureNode& parent, int signature) {
  const int children = m_analysis.GetCountersignedChildren(id, signature);
  for (int j = 0; j < children; ++j) {
    AppendSignatureNode child;
    child.id = m_analysis.GetCountersignedIdChild(signature, j, id);
    child.signature = signature;
    std::vector<uint8_t> der;
    child.name = m_analysis.GetCertificate(child.id, der, 0) == 0 ? ShortNameOf(der) : u"";
    ReadIdentity(child);
    AddCountersignatures(child.id, child, signature);
    parent.children.push_back(std::move(child));
  }
}

void CPropertyEasyAppend::InsertTreeChildren(QTreeWidgetItem* parentItem,
                                             const AppendSignatureNode& node) {
  for (const AppendSignatureNode& child : node.children) {
    auto* item = new QTreeWidgetItem(parentItem, QStringList(ToQString(child.label)));
    item->setToolTip(0, item->text(0));
    InsertTreeChildren(item, child);
  }
}

int CPropertyEasyAppend::GetSelectedSignature(std::u16string& name, std::vector<int>& path,
                                              std::u16string& id, int& signature) {
  const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
  if (selected.isEmpty()) {
    return -2;
  }
  QTreeWidgetItem* item = selected.front();
  path.clear();
  for (QTreeWidgetItem* at = item; at != nullptr; at = at->parent()) {
    path.push_back(at->parent() != nullptr ? at->parent()->indexOfChild(at) : m_tree->indexOfTopLevelItem(at));
  }
  const AppendSignatureNode* node = NodeAt(path);
  name = node != nullptr ? node->name : ToU16(item->text(0));
  id = node != nullptr ? node->id : u"";
  signature = node != nullptr ? node->signature : path.back();
  return 0;
}

const AppendSignatureNode* CPropertyEasyAppend::NodeAt(const std::vector<int>& path) const {
  if (path.empty()) {
    return nullptr;
  }
  const std::vector<AppendSignatureNode>* level = &m_nodes;
  const AppendSignatureNode* node = nullptr;
  for (auto step = path.rbegin(); step != path.rend(); ++step) {
    if (*step < 0 || static_cast<size_t>(*step) >= level->size()) {
      return nullptr;
    }
    node = &(*level)[static_cast<size_t>(*step)];
    level = &node->children;
  }
  return node;
}

void CPropertyEasyAppend::SelectAgain(const std::vector<int>& path, const QString& target) {
  if (path.empty()) {
    return;
  }
  QTreeWidgetItem* item = m_tree->topLevelItem(path.back());
  for (auto step = path.rbegin() + 1; step != path.rend() && item != nullptr; ++step) {
    item = item->child(*step);
  }
  if (item == nullptr) {
    return;
  }
  m_tree->setCurrentItem(item);
  item->setSelected(true);
  std::u16string name;
  std::vector<int> selected;
  std::u16string id;
  int signature = 0;
  if (GetSelectedSignature(name, selected, id, signature) != 0) {
    return;
  }
  ShowSelectedForm(name, selected, id, signature);
  const int offered = m_listTargets->findText(target);
  // An archive stamp alone needs validation data the signature holds.
  if (offered >= 0 && (target != ToQString(kFormA) || m_bArchiveTakeable)) {
    m_listTargets->setCurrentIndex(offered);
  }
}

int CPropertyEasyAppend::SelectTreeItemAtCursor(const QPoint& position, std::u16string& name, std::vector<int>& path,
                                                 std::u16string& id, int& signature) {
  QTreeWidgetItem* item = m_tree->itemAt(position);
  if (item == nullptr) {
    return -1;
  }
  m_tree->setCurrentItem(item);
  item->setSelected(true);
  return GetSelectedSignature(name, path, id, signature);
}

void CPropertyEasyAppend::ProposeOutputFile(const std::u16string& path) {
  const std::u16string output = ToU16(m_editOutput->text());
  // A name the user typed or chose stays; the source file itself is never proposed.
  if (!output.empty() && output != m_strProposedOutput && output != path) {
    return;
  }
  m_strProposedOutput = FittingSignatureProposal(LocalPath(path), u"");
  m_editOutput->setText(ToQString(m_strProposedOutput));
  m_strOutputFile = m_strProposedOutput;
}
