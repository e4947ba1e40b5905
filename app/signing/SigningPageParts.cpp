#include "SigningPageParts.h"

#include "KorvandelApp.h"
#include "MyCertificate.h"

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
