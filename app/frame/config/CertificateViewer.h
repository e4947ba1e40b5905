// Shows a certificate file to the user. The window that shows it is set by the program; tests
// set their own to see what would be shown.
#pragma once

#include <string>

class CertificateViewer {
 public:
  virtual ~CertificateViewer() = default;
  // Opens the viewer on the certificate file at that path.
  virtual void Show(const std::u16string& path) = 0;
};

// The viewer SaveCert opens (not owned); null shows nothing.
void SetCertificateViewer(CertificateViewer* viewer);

// Writes the certificate text (base64 of its DER, as the callers build it) to "cert.xml" in
// "korvandelData" of the data folder and opens the viewer on the file written. 1 when written,
// 0 when writing failed.
int SaveCert(const std::u16string& text);
