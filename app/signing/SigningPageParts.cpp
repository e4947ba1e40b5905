#include "SigningPageParts.h"

#include <QPalette>
#include <QWidget>

#include "FrameColors.h"
#include "KorvandelApp.h"
#include "MyCertificate.h"

void PaintSigningPage(QWidget& page) {
  page.setAutoFillBackground(true);
  QPalette colours = page.palette();
  colours.setColor(QPalette::Window, PanelColor());
  colours.setColor(QPalette::WindowText, Qt::black);
  colours.setColor(QPalette::ButtonText, Qt::black);
  page.setPalette(colours);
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
