#include "SigningPageParts.h"

#include <QComboBox>
#include <QPalette>
#include <QWidget>
#include <mutex>

#include "FrameColors.h"
#include "KorvandelApp.h"
#include "MyCertificate.h"
#include "QtText.h"

void PaintSigningPage(QWidget& page) {
  page.setAutoFillBackground(true);
  QPalette colours = page.palette();
  colours.setColor(QPalette::Window, PanelColor());
  colours.setColor(QPalette::WindowText, Qt::black);
  colours.setColor(QPalette::ButtonText, Qt::black);
  page.setPalette(colours);
}

void FillTimeStampServers(QComboBox& combo, CKorvandelApp& app) {
  combo.clear();
  {
    std::lock_guard<std::mutex> lock(app.m_serverListsLock);
    for (const std::u16string& url : app.m_tsaUrls) {
      combo.addItem(ToQString(url));
    }
  }
  combo.setCurrentIndex(combo.count() > 0 ? 0 : -1);
}

ServerCredentials CredentialsOfServer(CKorvandelApp& app, int index) {
  ServerCredentials credentials;
  std::lock_guard<std::mutex> lock(app.m_serverListsLock);
  if (index < 0 || static_cast<size_t>(index) >= app.m_tsaUrls.size()) {
    return credentials;
  }
  const auto at = static_cast<size_t>(index);
  credentials.login = at < app.m_tsaLogins.size() ? app.m_tsaLogins[at] : u"";
  credentials.password = at < app.m_tsaPasswords.size() ? app.m_tsaPasswords[at] : u"";
  return credentials;
}

CertificateLabels LabelsOfCertificate(const std::vector<uint8_t>& der) {
  CertificateLabels labels;
  MyCertificate certificate;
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
