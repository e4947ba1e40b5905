/*
 * Reads single fields out of certificates and revocation lists and returns them as text, bytes or
 * a yes or no. The validity functions that take a ValidityEnd get their date from EndOf and differ
 * only in how they write it. Where OpenSSL is asked here to convert, digest or encode, a failure
 * clears its error queue and gives an empty result.
 */
#include "CertificateFields.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <ctime>

#include "CertificateTimes.h"
#include "LocalTimeText.h"
#include "NameStrings.h"

namespace kz4::certstore {

namespace {

const ASN1_TIME* EndOf(const CertContext& cert, ValidityEnd end) {
  return end == ValidityEnd::NotAfter ? X509_get0_notAfter(cert.Certificate())
                                      : X509_get0_notBefore(cert.Certificate());
}

}  // namespace

bool WithinValidityNow(const CertContext& cert) {
  // X509_cmp_current_time returns 0 for a time it cannot read, so the strict comparisons make an
  // unreadable date at either end count as not valid.
  return X509_cmp_current_time(X509_get0_notBefore(cert.Certificate())) < 0 &&
         X509_cmp_current_time(X509_get0_notAfter(cert.Certificate())) > 0;
}

std::string ValidityEndLocalText(const CertContext& cert, ValidityEnd end) {
  return LocalTimeText(EndOf(cert, end));
}

std::string ValidityEndUtcDate(const CertContext& cert, ValidityEnd end) {
  std::tm tm{};
  const ASN1_TIME* time = EndOf(cert, end);
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) {
    ERR_clear_error();
    return {};
  }
  char text[64];  // room for any year the calendar fields can hold
  // tm_year counts from 1900 and tm_mon from 0: 126, 0 and 5 give "2026-01-05".
  std::snprintf(text, sizeof(text), "%.4d-%.2d-%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return text;
}

std::string ValidityEndUtcText(const CertContext& cert, ValidityEnd end) {
  return UtcTimeText(EndOf(cert, end));
}

std::vector<uint8_t> Sha1Thumbprint(const CertContext& cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert.Certificate(), EVP_sha1(), digest, &length) != 1) {
    ERR_clear_error();
    return {};
  }
  return std::vector<uint8_t>(digest, digest + length);
}

std::string CertificatePem(const X509* cert) {
  const kz4::openssl::BioPtr bio(BIO_new(BIO_s_mem()));
  if (cert == nullptr || !bio || PEM_write_bio_X509(bio.get(), cert) != 1) {
    ERR_clear_error();
    return {};
  }
  char* data = nullptr;
  // The BIO still owns these bytes, so they are copied into the string before it is freed on
  // return.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::string CrlIssuerX500Name(const CrlContext& crl) {
  return X500NameString(X509_CRL_get_issuer(crl.Crl()));
}

std::string CrlThisUpdateUtcText(const CrlContext& crl) {
  return UtcTimeText(X509_CRL_get0_lastUpdate(crl.Crl()));
}

std::string CrlNextUpdateUtcText(const CrlContext& crl) {
  return UtcTimeText(X509_CRL_get0_nextUpdate(crl.Crl()));
}

}  // namespace kz4::certstore
