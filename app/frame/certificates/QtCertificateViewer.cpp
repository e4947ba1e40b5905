#include "QtCertificateViewer.h"

#include <QApplication>

#include "AppLog.h"
#include "FileUtilities.h"
#include "MyCertificate.h"
#include "TextConversions.h"

namespace {

// The stores the chain of a certificate is looked for in.
std::vector<std::vector<uint8_t>> ChainCandidates() {
  std::vector<std::vector<uint8_t>> candidates;
  for (const char16_t* store : {u"MY", u"CA", u"ROOT"}) {
    for (CertListEntry& entry : MyCertificate::GetCertificates(store)) {
      candidates.push_back(std::move(entry.der));
    }
  }
  return candidates;
}

}  // namespace

void QtCertificateViewer::Show(const std::u16string& path) {
  WriteAppLog(u"start QtCertificateViewer::Show");
  std::vector<uint8_t> bytes;
  MyCertificate certificate;
  if (ReadWholeFile(path, bytes, kBaseAbsolute, u"") != 1 ||
      !certificate.SetBase64Encoded(WideFromNarrow(std::string(bytes.begin(), bytes.end())))) {
    WriteAppLog(u"end QtCertificateViewer::Show no certificate");
    return;
  }
  // Over the chooser or the main window, whichever is in front; modal to it while open.
  QWidget* owner = QApplication::activeModalWidget();
  if (owner == nullptr) {
    owner = QApplication::activeWindow();
  }
  auto* dialog = new CertificateViewerDialog(certificate.Der(), ChainCandidates(), owner);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  m_last = dialog;
  dialog->open();
  WriteAppLog(u"end QtCertificateViewer::Show");
}
