/*
 * Writes a certificate's text to "cert.xml" in the settings folder and shows that file in the
 * registered viewer, if there is one; the result tells only whether the writing succeeded.
 */
#include "AppLog.h"
#include "CertificateViewer.h"
#include "FileUtilities.h"
#include "KorvandelApp.h"

namespace {

// Not owned: nothing here deletes it, and null means that nothing is shown.
CertificateViewer* g_certificateViewer = nullptr;

}  // namespace

void SetCertificateViewer(CertificateViewer* viewer) { g_certificateViewer = viewer; }

int SaveCert(const std::u16string& text) {
  WriteAppLog(u"start SaveCert");
  if (WriteTextFile(kBaseDataFolder, kSettingsFolder, u"cert.xml", text, 1) != 1) {
    WriteAppLog(u"end SaveCert");
    return 0;
  }
  if (g_certificateViewer != nullptr) {
    g_certificateViewer->Show(BuildPath(kBaseDataFolder, kSettingsFolder, u"cert.xml"));
  }
  WriteAppLog(u"SaveCert -1");
  return 1;
}
