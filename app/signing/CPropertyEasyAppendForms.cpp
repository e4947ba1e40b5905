// The extension page's forms: the current form of the selected signature or countersignature,
// the target forms it may be extended to, the validation-data note, tree clicks and the
// countersignature box.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "AppLog.h"
#include "CPropertyEasyAppend.h"
#include "KorvandelApp.h"
#include "PageHost.h"
#include "CurrentScreenTexts.h"
#include "QtText.h"
#include "Sign.h"
#include "TextConversions.h"
#include "ValidationDataCheck.h"

namespace {

const TextEntry& PageText(int entry) { return g_pScreenTexts[ScreenTextKind::PropertyEasyAppend][entry]; }

// The form tests on a form code: any bit above bit 11 makes every one of them fail.
bool IsBes(uint32_t code) { return code == 3; }
bool HasTimeStamp(uint32_t code) { return (code & ~0xFF0U) == 0x4; }
bool HasValidationData(uint32_t code) { return (code & ~0xF0FU) == 0x10; }
bool HasArchive(uint32_t code) { return (code & ~0xFFU) == 0x100; }

void Remove(std::vector<std::u16string>& list, std::u16string_view form) {
  std::erase(list, std::u16string(form));
}

std::u16string Joined(const std::u16string& text, std::u16string_view piece) {
  return text.empty() ? std::u16string(piece) : text + u" + " + std::u16string(piece);
}

// Page text 44's lines after its first: why an archive time stamp leaves a signature only a
// further archive stamp (1), a countersignature under it nothing (2), and the signature no new
// countersignature (3).
constexpr int kArchiveCoverText = 44;
constexpr size_t kArchivedSignatureLine = 1;
constexpr size_t kCoveredCountersignatureLine = 2;
constexpr size_t kNoCountersignatureLine = 3;

// Pixels the target frame, the tree's frame and the tree grow by while box 1031 shows the
// commitment row: the row then lies inside the frame, above the server frame's title.
constexpr int kTreeGrowth = 14;

}  // namespace

void CPropertyEasyAppend::SetFormText(const std::u16string& text) { m_textForm->setText(ToQString(text)); }

int CPropertyEasyAppend::ShowSignatureForm(int code, int editor, int signature) {
  WriteAppLog(u"start CPropertyEasyAppend::ShowSignatureForm 2.10 " + LogNumber(code) + u" " + LogNumber(editor));
  m_buttonSign->setEnabled(true);
  // The extension the user chose stays chosen while the new signature offers it, unless the
  // signature's validation data are incomplete (below).
  const QString chosen = m_listTargets->currentText();
  m_listTargets->clear();
  m_buttonEditor->setEnabled(false);
  // The note tells of this signature's validation data alone, which it may not have.
  ClearValidationDataNote();
  std::vector<std::u16string> candidates = {kFormT, kFormXl, kFormA, kFormTAndXl, kFormXlAndA};
  std::u16string text;
  int result = -1;
  const auto c = static_cast<uint32_t>(code);
  bool validationData = false;
  bool completesData = false;
  // Whether the signature may still change is the engine's judgement (an archive time stamp of
  // either form, which its form code may not show); a form code with one says so too.
  const bool archived = HasArchive(c) || ArchiveForbidsChange(signature, u"");
  if (IsBes(c)) {
    text = kFormBes;
    result = 0;
  } else {
    const bool stamped = HasTimeStamp(c);
    if (stamped) {
      text = kFormT;
      Remove(candidates, kFormTAndXl);
      Remove(candidates, kFormT);
      result = 1;
    }
    if (HasValidationData(c)) {
      text = Joined(text, kFormXl);
      Remove(candidates, kFormXlAndA);
      if (!stamped) {
        Remove(candidates, kFormTAndXl);
      }
      Remove(candidates, kFormXl);
      EnableControls({m_frameData, m_labelData, m_textDataNote}, true);
      validationData = true;
      result = 2;
    }
    if (HasArchive(c)) {
      text = Joined(text, kFormA);
      result = 3;
    }
  }
  if (archived) {
    EnableControls({m_frameData, m_labelData, m_textDataNote}, true);
    // A time stamp, validation values or a countersignature written now would break the archive
    // stamp: only a further archive stamp is offered.
    candidates = {std::u16string(kFormA)};
  }
  SetFormText(text);
  m_bCountersignatureShown = false;
  for (const std::u16string& candidate : candidates) {
    m_listTargets->addItem(ToQString(candidate));
  }
  if (validationData) {
    // The note and the editor look at the signature's own validation data. Values an archive
    // time stamp covers may not change, and the editor writes its values in front of the
    // signature's archive stamps: for an archived signature it is off and the note says how many
    // values the stamps cover. Otherwise the editor stays on, and incomplete data may be fetched
    // again with X-L.
    const SignatureValidationData data =
        ReadSignatureValidationData(m_analysis, signature).value_or(SignatureValidationData{});
    const AnalizeSign::ArchiveCover archive = ReadArchiveCover(signature, archived);
    ShowValidationDataNote(data.Verdict(), archive);
    const bool editable = !archive.stamped;
    m_buttonEditor->setEnabled(editor >= 0 && editable);
    // An archived signature is not offered X-L again: new values would lie outside its stamp.
    // Otherwise incomplete data are offered X-L first and it is chosen, so that completing them,
    // not an archive stamp over what is missing, is what the page proposes.
    if (editable && data.Verdict() != ValidationDataVerdict::Complete) {
      m_listTargets->insertItem(0, ToQString(kFormXl));
      completesData = true;
    }
  }
  if (archived && !validationData) {
    ShowArchiveNote(kArchivedSignatureLine);
  }
  // The form chosen before stays chosen only when this signature can take it: an archive stamp
  // alone needs validation data.
  m_bArchiveTakeable = validationData || archived;
  const bool takes = chosen != ToQString(kFormA) || m_bArchiveTakeable;
  const int kept = completesData || !takes ? 0 : std::max(0, m_listTargets->findText(chosen));
  m_listTargets->setCurrentIndex(m_listTargets->count() > 0 ? kept : -1);
  WriteAppLog(u"end CPropertyEasyAppend::ShowSignatureForm 2.60 " + LogNumber(result));
  return result;
}

AnalizeSign::ArchiveCover CPropertyEasyAppend::ReadArchiveCover(int signature, bool archived) {
  AnalizeSign located;
  located.SetSignBesideFile(m_strLoadedFile, m_analysis.GetSign(), signature);
  located.RegisterSignedFiles();
  AnalizeSign::ArchiveCover cover = located.ArchiveCoverOf(signature).value_or(AnalizeSign::ArchiveCover{});
  cover.stamped = cover.stamped || archived;
  return cover;
}

void CPropertyEasyAppend::ShowArchiveNote(size_t line) {
  m_nArchiveNoteLine = line;
  m_textDataNote->setText(ToQString(LineOfText(PageText(kArchiveCoverText).text, line)));
  EnableControls({m_frameData, m_labelData, m_textDataNote}, true);
}

void CPropertyEasyAppend::RefuseUnderArchive(size_t line) {
  m_listTargets->clear();
  m_buttonSign->setEnabled(false);
  ShowArchiveNote(line);
}

bool CPropertyEasyAppend::ArchiveForbidsChange(int signature, const std::u16string& id) {
  return Sign::ArchiveForbidsChange(m_analysis.GetSign(), signature, id);
}

void CPropertyEasyAppend::ClearValidationDataNote() {
  m_nArchiveNoteLine = 0;
  m_noteFindings.reset();
  m_textDataNote->clear();
  EnableControls({m_frameData, m_labelData, m_textDataNote}, false);
}

void CPropertyEasyAppend::ShowValidationDataNoteAgain() {
  if (m_nArchiveNoteLine != 0) {
    ShowArchiveNote(m_nArchiveNoteLine);
  } else if (m_noteFindings) {
    const NoteFindings findings = *m_noteFindings;
    ShowValidationDataNote(findings.verdict, findings.archive);
  }
}

void CPropertyEasyAppend::ShowValidationDataNote(ValidationDataVerdict verdict,
                                                 const AnalizeSign::ArchiveCover& archive) {
  m_noteFindings = NoteFindings{verdict, archive};
  constexpr int kArchivedText = 0;
  // The values a stamp covers, of all of them: an entry the server dialog does not use (this
  // page's kind has no room left).
  constexpr int kPartlyArchivedText = 0;
  std::u16string note;
  if (verdict == ValidationDataVerdict::CertificateChainsIncomplete) {
    note = PageText(33).text + u"\r\n";
  } else {
    note = PageText(34).text + u"\r\n";
    // A CRL or an OCSP answer covers a certificate alike.
    note += PageText(verdict == ValidationDataVerdict::Complete ? 36 : 35).text + u"\r\n";
  }
  if (archive.stamped && archive.covered == archive.values) {
    note += PageText(kArchivedText).text + u"\r\n";
  } else if (archive.stamped) {
    note += FormatTexts(g_pScreenTexts[ScreenTextKind::DialogAddCrl][kPartlyArchivedText].text,
                        {ToU16(QString::number(archive.covered)), ToU16(QString::number(archive.values))}) +
            u"\r\n";
  }
  m_textDataNote->setText(ToQString(note).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed());
}

int CPropertyEasyAppend::ShowCountersignatureForm(int code) {
  WriteAppLog(u"start CPropertyEasyAppend::ShowCountersignatureForm 2.80 " + LogNumber(code));
  ClearValidationDataNote();
  m_buttonEditor->setEnabled(false);
  m_buttonSign->setEnabled(true);
  m_bCountersignatureShown = false;
  const auto c = static_cast<uint32_t>(code);
  std::u16string shown;
  std::u16string suffix;
  if (IsBes(c)) {
    suffix = u" - XAdES-BES";
    shown = PageText(39).text + suffix;
    m_bCountersignatureShown = true;
  } else {
    const std::pair<bool, std::u16string_view> pieces[] = {
        {HasTimeStamp(c), kFormT}, {HasValidationData(c), kFormXl}, {HasArchive(c), kFormA}};
    for (const auto& [matches, piece] : pieces) {
      if (!matches) {
        continue;
      }
      if (!m_bCountersignatureShown) {
        shown = PageText(39).text + u" - ";
        suffix = u" - ";
        m_bCountersignatureShown = true;
      } else {
        shown += u" + ";
        suffix += u" + ";
      }
      shown += piece;
      suffix += piece;
      // Only a countersignature in the BES form can be extended.
      m_buttonSign->setEnabled(false);
    }
  }
  m_strCountersignatureSuffix = suffix;
  SetFormText(shown);
  EnableControls({m_frameData, m_labelData, m_textDataNote, m_buttonEditor}, false);
  m_listTargets->clear();
  m_listTargets->addItem(ToQString(kFormT));
  m_listTargets->setCurrentIndex(0);
  WriteAppLog(u"end CPropertyEasyAppend::ShowCountersignatureForm 2.99 1");
  return 1;
}

int CPropertyEasyAppend::RefreshTargetForms() {
  if (m_checkCountersign->isChecked()) {
    m_listTargets->clear();
    m_listTargets->addItem(ToQString(kFormBes));
    m_listTargets->addItem(ToQString(kFormT));
    m_listTargets->setCurrentIndex(0);
    m_buttonSign->setEnabled(true);
    ClearValidationDataNote();
    EnableControls({m_buttonEditor}, false);
    std::u16string name;
    std::vector<int> path;
    std::u16string id;
    int signature = 0;
    // A countersignature in archived unsigned properties would break the archive stamp.
    if (GetSelectedSignature(name, path, id, signature) == 0 && ArchiveForbidsChange(signature, id)) {
      RefuseUnderArchive(path.size() == 1 ? kNoCountersignatureLine : kCoveredCountersignatureLine);
    }
    return 1;
  }
  std::u16string name;
  std::vector<int> path;
  std::u16string id;
  int signature = 0;
  if (GetSelectedSignature(name, path, id, signature) == 0) {
    ShowSignatureForm(m_analysis.GetCountersignedXadesType(u"", signature), path.back(), signature);
  } else {
    ShowCountersignatureForm(m_analysis.GetCountersignedXadesType(u"", -1));
  }
  return 0;
}

void CPropertyEasyAppend::OnNMClickTree1(const QPoint& position) {
  WriteAppLog(u"start CPropertyEasyAppend::OnNMClickTree1 2.120");
  TreeClicked(position);
  WriteAppLog(u"end CPropertyEasyAppend::OnNMClickTree1 2.140");
}

void CPropertyEasyAppend::OnNMRClickTree1(const QPoint& position) {
  WriteAppLog(u"start CPropertyEasyAppend::OnNMRClickTree1 2.150");
  TreeClicked(position);
  WriteAppLog(u"end CPropertyEasyAppend::OnNMRClickTree1 2.170");
}

void CPropertyEasyAppend::TreeClicked(const QPoint& position) {
  std::u16string name;
  std::vector<int> path;
  std::u16string id;
  int signature = 0;
  if (SelectTreeItemAtCursor(position, name, path, id, signature) != 0) {
    return;
  }
  ShowSelectedForm(name, path, id, signature);
}

void CPropertyEasyAppend::ShowSelectedForm(const std::u16string& name, const std::vector<int>& path,
                                           const std::u16string& id, int signature) {
  m_textSigner->setText(ToQString(name));
  if (path.size() == 1) {
    ShowSignatureForm(m_analysis.GetCountersignedXadesType(u"", signature), path.front(), signature);
  } else {
    ShowCountersignatureForm(m_analysis.GetCountersignedXadesType(id, signature));
    // The signature's archive stamp covers its countersignatures: a stamp on one breaks it.
    if (ArchiveForbidsChange(signature, id)) {
      RefuseUnderArchive(kCoveredCountersignatureLine);
    }
  }
  if (m_checkCountersign->isChecked()) {
    RefreshTargetForms();
  }
}

void CPropertyEasyAppend::OnBnClickedCheck3() {
  const bool ticked = m_checkCountersign->isChecked();
  WriteAppLog(u"start CPropertyEasyAppend::OnBnClickedCheck3 2.180 " + LogNumber(ticked ? 1 : 0));
  GrowTargetFrames(ticked ? kTreeGrowth : -kTreeGrowth);
  m_labelCommitment->setVisible(ticked);
  m_listCommitment->setVisible(ticked);
  m_listCommitment->setEnabled(ticked);
  m_labelCommitment->setEnabled(ticked);
  update();
  RefreshTargetForms();
  WriteAppLog(u"end CPropertyEasyAppend::OnBnClickedCheck3 2.199");
}

void CPropertyEasyAppend::GrowTargetFrames(int delta) {
  for (QWidget* control : std::initializer_list<QWidget*>{m_frameTarget, m_frameTree, m_tree}) {
    const QRect rect = control->geometry();
    control->setGeometry(rect.x(), rect.y(), rect.width(), rect.height() + delta);
  }
}
