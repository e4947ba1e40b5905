// The verification page's loading: the signature file read once (SignatureFileReading), its
// signatures and countersignatures made into the tree, and the file read again before a run.
#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>
#include <QTreeWidget>
#include <bit>
#include <filesystem>

#include "AppLog.h"
#include "CColorListBox.h"
#include "CPropertyEasyVerify.h"
#include "CriticalExtensionKinds.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "ErrorDescription.h"
#include "EngineReasonText.h"
#include "MomentTexts.h"
#include "MyCertificate.h"
#include "PageHost.h"
#include "ProgramValues.h"
#include "QtText.h"
#include "RefusedSignatureReason.h"
#include "SignatureFileReading.h"
#include "SignatureTextReading.h"
#include "SignerLabels.h"
#include "TextConversions.h"
#include "TickedSignatures.h"
#include "VerificationTimes.h"
#include "VerifyFindings.h"

namespace {

// Form bits that carry a signature time stamp: T, and an archive time stamp.
constexpr int kStampedFormBits = 0x4 | 0x100;

enum Entry {
  kNotYetVerified = 52,
  // Its lines: the file cannot be loaded; "%s" is a symbolic link, not followed; the reason "%s";
  // reasons: no regular file, too large, empty or not readable.
  kFileNotLoaded = 9,
  kVerificationCaption = 8,
};
enum FileNotLoadedLine : size_t {
  kNotLoadedLine = 0,
  kLinkLine = 1,
  kReasonLine = 2,
  kNotRegularLine = 3,
  kTooLongLine = 4,
  kUnreadableLine = 5,
};
// The extension page's "The signature file does not exist.", which says it here too.
constexpr int kSignatureFileMissing = 30;

void LogHandler(std::u16string_view word, std::u16string_view handler, int line) {
  WriteAppLogStep(word, u"CPropertyEasyVerify::" + std::u16string(handler), LogNumber(line));
}

std::u16string NotLoadedLine(size_t line) { return LineOfText(VerifyText(kFileNotLoaded), line); }

// The line that gives a reason, with the reason in its place.
std::u16string ReasonLine(const std::u16string& reason) {
  return FormatTexts(NotLoadedLine(kReasonLine), {reason});
}

// The engine's own sentence on why it did not load the text, behind its developers' label.
std::u16string EngineLoadDetail(const std::u16string& libraryText) {
  constexpr std::u16string_view kLabel = u"File not valid (1).";
  const size_t at = libraryText.find(kLabel);
  std::u16string detail = at == std::u16string::npos ? u"" : libraryText.substr(at + kLabel.size());
  while (!detail.empty() && detail.front() == u' ') {
    detail.erase(0, 1);
  }
  return detail;
}

}  // namespace

std::u16string CPropertyEasyVerify::ReadingRefusalText(const SignatureFileReading& reading,
                                                       const std::u16string& path) {
  using Refusal = SignatureFileReading::Refusal;
  switch (reading.refusal()) {
    case Refusal::kNone:
      return {};
    case Refusal::kLink:
      return NotLoadedLine(kNotLoadedLine) + u"\n" + FormatTexts(NotLoadedLine(kLinkLine), {path});
    case Refusal::kNotDecoded: {
      std::u16string reason = WideFromNarrow(reading.reason());
      while (!reason.empty() && reason.front() == u' ') {
        reason.erase(0, 1);
      }
      return NotLoadedLine(kNotLoadedLine) + u"\n" + ReasonLine(reason);
    }
    case Refusal::kMissing:
      return NotLoadedLine(kNotLoadedLine) + u"\n" +
             ReasonLine(g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][kSignatureFileMissing].text);
    case Refusal::kNotRegular:
      return NotLoadedLine(kNotLoadedLine) + u"\n" + ReasonLine(NotLoadedLine(kNotRegularLine));
    case Refusal::kTooLong:
      return NotLoadedLine(kNotLoadedLine) + u"\n" + ReasonLine(NotLoadedLine(kTooLongLine));
    case Refusal::kUnreadable:
      return NotLoadedLine(kNotLoadedLine) + u"\n" + ReasonLine(NotLoadedLine(kUnreadableLine));
  }
  return NotLoadedLine(kNotLoadedLine);
}

std::u16string CPropertyEasyVerify::EngineRefusalText(AnalizeSign& analysis) {
  ErrorDescription error;
  const uint32_t code = analysis.GetErrorDesc(error);
  if (code == 0) {
    return {};
  }
  // Without the reader's word (a text that is no markup at all) the answer stays that the file
  // holds no signature document.
  const std::u16string detail = EngineLoadDetail(error.libraryText);
  if (detail.empty()) {
    return {};
  }
  return NotLoadedLine(kNotLoadedLine) + u"\n" + ReasonLine(EngineReasonText(code) + u" " + detail);
}

void CPropertyEasyVerify::OnFileTyped() {
  const std::u16string typed = FileText();
  // Leaving the field unchanged, or with a text already answered, loads nothing again; the
  // loaded file typed again is read again when it changed on disk since.
  const bool loadedChanged = typed == m_strLoadedFile && LoadedFileChanged();
  if (typed.empty() || (typed == m_strFile && !loadedChanged) || WorkerRunning()) {
    return;
  }
  LogHandler(u"start", u"OnFileTyped", __LINE__);
  std::error_code ignored;
  bool loaded = false;
  if (!std::filesystem::is_regular_file(std::filesystem::path(NarrowFromWide(typed)), ignored)) {
    ShowLoadedFileAgain();
    SayText(NotLoadedLine(kNotLoadedLine), kVerificationCaption, MessageIcon::Warning);
  } else if (!(loaded = LoadSignatureFile(typed))) {
    SayLoadRefusal();
  }
  if (loadedChanged && !loaded) {
    ForgetLoadedFile();
  }
  LogHandler(u"end", u"OnFileTyped", __LINE__);
}

bool CPropertyEasyVerify::ReadFileBeforeRun(const std::u16string& path) {
  // Asked before the file is read: a change while it is read shows as a change afterwards.
  const std::optional<FileVersion> version = FileVersion::Of(path);
  const SignatureFileReading reading = SignatureFileReading::Of(path);
  m_bTickedSignatureGone = false;
  m_bFileNotLoaded = reading.refusal() != SignatureFileReading::Refusal::kNone;
  if (m_bFileNotLoaded) {
    m_strLoadRefusal = ReadingRefusalText(reading, path);
    return false;
  }
  // The bytes the tree was made of are the bytes the run judges: any other text (a change on
  // disk, whatever its size and time say, or another file named in the field) is loaded first.
  if (path == m_strLoadedFile && reading.text() == m_loadedText) {
    m_loadedVersion = version;
    return true;
  }
  const std::set<std::u16string> ticked = TickedSignatures(*m_tree, m_nodes);
  const bool chosen = m_bDateChosen;
  const std::time_t picked = PickedMoment(*m_editDate, *m_editTime);
  if (!LoadSignatureText(path, reading.text(), version)) {
    return false;
  }
  m_bTickedSignatureGone = TickSignatures(*m_tree, m_nodes, ticked) < ticked.size();
  if (chosen) {
    const QSignalBlocker quietDate(m_editDate);
    const QSignalBlocker quietTime(m_editTime);
    ShowMomentInPickers(picked, *m_editDate, *m_editTime);
    ShowDateLabel();
    m_bDateChosen = true;
  }
  return true;
}

bool CPropertyEasyVerify::LoadedFileChanged() const {
  return !m_strLoadedFile.empty() && FileVersion::Of(m_strLoadedFile) != m_loadedVersion;
}

void CPropertyEasyVerify::ForgetRun() {
  ReleaseJob();
  m_runJobs.clear();
  m_listDetails->ResetContent();
  SetResultText(u"");
  ClearVerdictMarks(*m_tree);
}

void CPropertyEasyVerify::ForgetLoadedFile() {
  ForgetRun();
  m_nodes.clear();
  m_tree->clear();
  m_displayAnalysis.Clear();
  m_loadedText.clear();
  // Told once: the same version typed again is not read again.
  m_loadedVersion = FileVersion::Of(m_strLoadedFile);
}

void CPropertyEasyVerify::ShowLoadedFileAgain() {
  m_editFile->setText(ToQString(m_strLoadedFile));
  m_strFile = m_strLoadedFile;
}

bool CPropertyEasyVerify::LoadSignatureFile(const std::u16string& path) {
  // A run's jobs read the loaded file: a new one waits until the run is over.
  if (WorkerRunning()) {
    return false;
  }
  // Asked before the file is read: a change while it is read shows as a change afterwards.
  const std::optional<FileVersion> version = FileVersion::Of(path);
  const SignatureFileReading reading = SignatureFileReading::Of(path);
  if (reading.refusal() != SignatureFileReading::Refusal::kNone) {
    // A missing or unreadable file keeps the older answer: no signature document.
    const bool told = reading.refusal() == SignatureFileReading::Refusal::kLink ||
                      reading.refusal() == SignatureFileReading::Refusal::kNotDecoded;
    m_strLoadRefusal = told ? ReadingRefusalText(reading, path) : u"";
    ShowLoadedFileAgain();
    return false;
  }
  return LoadSignatureText(path, reading.text(), version);
}

bool CPropertyEasyVerify::LoadSignatureText(const std::u16string& path, const std::string& text,
                                            const std::optional<FileVersion>& version) {
  // What the tree shows of the file (its authorities' qualified status) is judged on one reading
  // of each trusted list.
  kz4::core::TrustedListRun loadLists;
  const kz4::core::TrustedListRun::Scope lists(&loadLists);
  const std::u16string source = WideFromNarrow(text);
  // A file that is refused leaves the page with the file it has, and its findings.
  AnalizeSign probe;
  probe.SetApp(&m_host.App());
  probe.m_strSignaturePath = path;
  const bool engineLoaded = probe.SetSign(1, source) == 0;
  m_bFileNotLoaded = !engineLoaded;
  if (!engineLoaded || probe.GetXadesType() < 2) {
    // The engine's reason for a text it does not load (no XML, an Id carried twice), else the
    // reason it refuses the first signature, else none: no signature document.
    m_strLoadRefusal = engineLoaded ? RefusedSignatureReason(probe) : EngineRefusalText(probe);
    ShowLoadedFileAgain();
    return false;
  }
  m_listDetails->ResetContent();
  m_editFile->setText(ToQString(path));
  ReleaseJob();
  m_runJobs.clear();
  m_refusedMoment.reset();
  // The summary of a run over the file loaded before is no word on this one.
  SetResultText(u"");
  m_displayAnalysis.Clear();
  m_displayAnalysis.SetApp(&m_host.App());
  m_displayAnalysis.m_strSignaturePath = path;
  m_displayAnalysis.SetSign(1, source);
  m_strLoadRefusal.clear();
  m_nodes.clear();
  const int count = m_displayAnalysis.GetNumberOfSign();
  m_tree->clear();
  for (int i = 0; i < count; ++i) {
    SignatureNode node;
    if (!MakeNode(node, u"", i)) {
      continue;
    }
    AddCountersignatureNodes(node, i);
    m_nodes.push_back(std::move(node));
  }
  LabelSiblings(m_nodes, &SignatureNode::shortName);
  if (const std::optional<std::time_t> stamped = LatestStampMoment(m_nodes)) {
    const QSignalBlocker quietDate(m_editDate);
    const QSignalBlocker quietTime(m_editTime);
    ShowMomentInPickers(*stamped, *m_editDate, *m_editTime);
    ShowDateLabel();
    // The pickers show the file's latest stamp time, at which a run judges every signature and
    // countersignature it verifies (each after its own stamp) until the user picks another.
    m_bDateChosen = false;
  }
  for (const SignatureNode& node : m_nodes) {
    AddTreeItems(new QTreeWidgetItem(m_tree), node);
  }
  m_tree->show();
  m_strFile = path;
  m_strLoadedFile = path;
  m_loadedVersion = version;
  m_loadedText = text;
  return true;
}

bool CPropertyEasyVerify::MakeNode(SignatureNode& node, const std::u16string& id, int index) {
  std::vector<uint8_t> der;
  if (m_displayAnalysis.GetCertificate(id, der, index) != 0 || der.empty()) {
    return false;
  }
  node.id = id;
  node.signatureIndex = id.empty() ? index : 0;
  node.resultLines = {VerifyText(kNotYetVerified)};
  MyCertificate certificate;
  if (certificate.SetCertificate(der)) {
    node.shortName = certificate.GetShortCertificateName();
    node.subject = certificate.GetCertificateName();
    node.issuer = certificate.GetIssuerName();
    node.validTo = certificate.GetDateTo();
    node.hash = certificate.GetHash(0);
  }
  if (id.empty()) {
    const uint32_t kinds = CriticalExtensionKinds(der).value_or(0) & 31u;
    node.criticalExtensionKinds = kinds;
    node.criticalExtensionCount = static_cast<uint8_t>(std::popcount(kinds));
  }

  // What the signature says of itself, read from its text as a document of its own.
  std::u16string own;
  if (m_displayAnalysis.GetCountersignedFile(id, id.empty() ? index : 0, own) != 0 || own.empty()) {
    JudgeNodeQualified(node, der);
    return true;
  }
  AnalizeSign alone;
  alone.SetApp(&m_host.App());
  alone.m_strSignaturePath = FileText();
  alone.SetSign(1, kOwnSignatureDeclaration + own);
  node.elementId = id.empty() ? RootElementId(own) : id;
  node.formCode = alone.GetXadesType();
  node.signingTime = alone.GetSignTime();
  alone.ReadSignedFile();
  std::vector<std::u16string> paths;
  std::vector<std::u16string> names;
  alone.GetSignedFiles(paths, names);
  std::vector<std::u16string> internal;
  alone.GetInternalReferences(internal);
  // Kept last first, as the details list shows them the other way round.
  for (auto it = internal.rbegin(); it != internal.rend(); ++it) {
    if (it->size() > 1 && it->front() == u'#') {
      node.objectReferences.push_back(it->substr(1));
    }
  }
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    if (!it->empty()) {
      node.fileReferences.push_back(*it);
    }
  }
  // A signature enveloped in its document signs that document, the signature file itself.
  if (alone.CoversItsDocument()) {
    node.fileReferences.push_back(FileText());
  }
  std::u16string identifier;
  node.commitmentType = CommitmentText(alone.GetCommitmentType(identifier));
  if (node.formCode > 0 && (node.formCode & kStampedFormBits) != 0) {
    node.stampTime = alone.GetXadesTTimeStamp(-1);
    const std::vector<uint8_t> authority = alone.ReadXadesTCertificate(-1);
    MyCertificate authorityCertificate;
    if (!authority.empty() && authorityCertificate.SetCertificate(authority)) {
      node.authoritySubject = authorityCertificate.GetCertificateName();
      node.authorityIssuer = authorityCertificate.GetIssuerName();
      node.authorityValidTo = authorityCertificate.GetDateTo();
    }
    node.authorityQualified =
        !authority.empty() &&
        QualifiedAtPageTime(authority, kz4::core::QualifiedPurpose::kTimeStampAuthority);
  }
  // At the time a run would judge the signature.
  JudgeNodeQualified(node, der);
  return true;
}

bool CPropertyEasyVerify::QualifiedAtPageTime(const std::vector<uint8_t>& der,
                                              kz4::core::QualifiedPurpose purpose) const {
  return m_displayAnalysis.JudgeQualified(der, m_strVerificationDate, purpose).qualified;
}

void CPropertyEasyVerify::JudgeNodeQualified(SignatureNode& node, const std::vector<uint8_t>& der) const {
  const kz4::core::QualifiedVerdict verdict =
      m_displayAnalysis.JudgeQualified(der, m_strVerificationDate, kz4::core::QualifiedPurpose::kSignature);
  node.qualified = verdict.qualified;
  node.qualifiedListOutdated = verdict.reason == kz4::core::QualifiedReason::kListPastNextUpdate;
}

void CPropertyEasyVerify::AddCountersignatureNodes(SignatureNode& node, int index) {
  const int count = m_displayAnalysis.GetCountersignedChildren(node.id, index);
  for (int c = 0; c < count; ++c) {
    const std::u16string childId = m_displayAnalysis.GetCountersignedIdChild(index, c, node.id);
    if (childId.empty()) {
      continue;
    }
    SignatureNode child;
    if (!MakeNode(child, childId, index)) {
      continue;
    }
    child.countersigned = CountersignedName(node.shortName, node.elementId);
    AddCountersignatureNodes(child, index);
    node.children.push_back(std::move(child));
  }
}

void CPropertyEasyVerify::AddTreeItems(QTreeWidgetItem* item, const SignatureNode& node) {
  item->setText(0, ToQString(node.label));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Unchecked);
  for (const SignatureNode& child : node.children) {
    AddTreeItems(new QTreeWidgetItem(item), child);
  }
  item->setExpanded(true);
}

