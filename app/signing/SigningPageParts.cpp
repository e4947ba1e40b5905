#include "SigningPageParts.h"

#include <system_error>

#include <QLabel>
#include <QPushButton>

#include "CurrentScreenTexts.h"
#include "KorvandelApp.h"
#include "MyCertificate.h"
#include "QtText.h"
#include "TextConversions.h"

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

void ShowStageStatus(QPushButton& sign, QLabel& status, const std::u16string& idleCaption,
                     const std::u16string& running) {
  constexpr int kStopCaption = 51;
  const bool idle = running.empty();
  sign.setText(ToQString(idle ? idleCaption : g_pScreenTexts[ScreenTextKind::PropertyAdvSign][kStopCaption].text));
  if (!idle) {
    sign.setEnabled(true);
  }
  status.setText(ToQString(running));
  status.setVisible(!idle);
}

std::u16string WithSystemReason(const std::u16string& text, int cause) {
  if (cause == 0) {
    return text;
  }
  return text + u"\r\n" + WideFromNarrow(std::generic_category().message(cause));
}
