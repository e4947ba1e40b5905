// The program's certificate viewer: reads the certificate file SaveCert wrote and opens the
// viewer dialog on it over the window in front, without waiting for it to close. The dialog
// deletes itself when closed; a file that holds no certificate opens nothing.
#pragma once

#include <QPointer>

#include "CertificateViewer.h"
#include "CertificateViewerDialog.h"

class QtCertificateViewer final : public CertificateViewer {
 public:
  void Show(const std::u16string& path) override;
  // The dialog opened last while it is open, null otherwise.
  CertificateViewerDialog* LastOpened() const { return m_last.data(); }

 private:
  QPointer<CertificateViewerDialog> m_last;
};

// Installs the program's viewer for SaveCert while the object lives.
class ScopedQtCertificateViewer {
 public:
  ScopedQtCertificateViewer() { SetCertificateViewer(&m_viewer); }
  ~ScopedQtCertificateViewer() { SetCertificateViewer(nullptr); }
  ScopedQtCertificateViewer(const ScopedQtCertificateViewer&) = delete;
  ScopedQtCertificateViewer& operator=(const ScopedQtCertificateViewer&) = delete;
  QtCertificateViewer& Viewer() { return m_viewer; }

 private:
  QtCertificateViewer m_viewer;
};
