/*
 * Turns certificate bytes, settings and stage state into what the signing pages show, and works
 * out which signature file a page proposes. The functions keep no state, so a page calls them
 * again whenever its data changes. The proposal is pure text work in one overload; a second feeds
 * it the application's settings, and ExistingProposedSignatureFile then asks the disk about the
 * result.
 */
#include "SigningPageParts.h"

#include <QLabel>
#include <QPushButton>

#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FileChoice.h"
#include "KorvandelApp.h"
#include "MyCertificate.h"
#include "QtText.h"
#include "SigningPaths.h"
#include "TextConversions.h"

CertificateLabels LabelsOfCertificate(const std::vector<uint8_t>& der) {
  CertificateLabels labels;
  MyCertificate certificate;
  // Empty bytes are never handed to the parser; they and bytes it refuses both leave the four
  // texts empty.
  if (!der.empty() && certificate.SetCertificate(der)) {
    labels.subject = certificate.GetShortCertificateName();
    labels.issuer = certificate.GetShortIssuerName();
    labels.validFrom = certificate.GetShortDateFrom();
    labels.validTo = certificate.GetShortDateTo();
  }
  return labels;
}

DefaultCertificate DefaultCertificateOf(const CKorvandelApp& app) {
  DefaultCertificate certificate;
  certificate.der = app.m_defaultCertDer;
  MyCertificate reader;
  certificate.description = reader.GetCertificate(certificate.der);
  return certificate;
}

void ShowStageStatus(QPushButton& sign, QLabel& status, const std::u16string& idleCaption,
                     const std::u16string& running) {
  constexpr int kStopCaption = 51;
  const bool idle = running.empty();
  sign.setText(ToQString(idle ? idleCaption : g_pScreenTexts[ScreenTextKind::PropertyAdvSign][kStopCaption].text));
  // The button doubles as the stop button, so it has to be clickable during a run even if the page
  // had disabled it before.
  if (!idle) {
    sign.setEnabled(true);
  }
  status.setText(ToQString(running));
  status.setVisible(!idle);
}


std::u16string ProposedSignatureFile(const std::u16string& fileText, bool useDefaultFolder,
                                     const std::u16string& defaultFolder) {
  // With the folder "/out" in use, "/in/a.pdf" gives "/out/a.pdf.xades", otherwise
  // "/in/a.pdf.xades". The file's own extension stays, so "a.pdf" and "a.txt" get different
  // signature files.
  if (useDefaultFolder && !defaultFolder.empty()) {
    return JoinFolderAndName(defaultFolder, FileNameOf(fileText)) + u".xades";
  }
  return fileText + u".xades";
}

std::u16string ProposedSignatureFile(const CKorvandelApp& app, const std::u16string& fileText) {
  return ProposedSignatureFile(fileText, app.m_bUseDefaultFolder != 0, app.m_strDefaultFolder);
}

std::u16string ExistingProposedSignatureFile(const CKorvandelApp& app, const std::u16string& fileText) {
  // Without this check an empty text would still yield the name ".xades", which could match a file
  // on the disk.
  if (fileText.empty()) {
    return {};
  }
  const std::u16string proposed = ProposedSignatureFile(app, fileText);
  return IsRegularFile(proposed) ? proposed : std::u16string();
}

std::optional<std::u16string> ChooseSignatureFileToAddTo(QWidget* owner, const std::u16string& folder) {
  constexpr int kAddingCaption = 36;
  FileChoice choice;
  choice.caption = g_pScreenTexts[ScreenTextKind::PropertyEasy][kAddingCaption].text;
  choice.defaultExtension = u"xades";
  choice.filter = u"xades(*.xades)|*.xades|*.*|*.*|";
  choice.initialName = LocalPath(folder);
  choice.owner = owner;
  return CurrentDialogServices().ChooseOpenFile(choice);
}
