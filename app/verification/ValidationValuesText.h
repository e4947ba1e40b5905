// The CertificateValues and RevocationValues that the validation-data editor writes into a
// signature: the Ids of the elements for a number N, the first N whose Ids the document does not
// use yet, and the XML text of the elements.
#pragma once

#include <string>
#include <vector>

#include "ValidationDataOrder.h"

struct ValidationValueIds {
  std::string certificateValues;  // "Id-CERT-N"
  std::string revocationValues;   // "Id-REV-N"
  // One per entry of the lists; empty for an entry that is not written (it has no bytes, or the
  // same bytes as an earlier entry of its list).
  std::vector<std::string> certificates;
  std::vector<std::string> crls;
  std::vector<std::string> ocsps;

  bool HasCrls() const;
  bool HasOcsps() const;
  bool HasRevocationValues() const { return HasCrls() || HasOcsps(); }
  // Every Id written, in the order the document is asked about them: the containers'
  // CertificateValues, the certificates, then (only with revocation values) RevocationValues,
  // the CRLs and the OCSP responses.
  std::vector<std::string> Written() const;
};

// The Ids for number N. A certificate is named by its role and position; a CRL or OCSP response
// by the role and position of the certificate it covers, or by its own position ("-0-" form)
// when it covers none or when that Id is already taken by an earlier entry of its list.
ValidationValueIds MakeValidationValueIds(int number, const ValidationDataList& certificates,
                                          const ValidationDataList& crls,
                                          const ValidationDataList& ocsps);

// The first N from 1 up whose Ids no element of the document carries (compared without regard
// to case). A document that cannot be read takes 1.
int FreeValidationValuesNumber(const std::string& document, const ValidationDataList& certificates,
                               const ValidationDataList& crls, const ValidationDataList& ocsps);

// The elements' text, each start tag with its Id and the values as base64 in lines of 76
// characters ending with CR LF. xadesPrefix is the prefix of the document's XAdES elements
// (empty: none). Entries the Ids leave unnamed are not written; RevocationValues, CRLValues and
// OCSPValues only when they hold something.
std::string ValidationValuesXml(const std::string& xadesPrefix, const ValidationValueIds& ids,
                                const ValidationDataList& certificates,
                                const ValidationDataList& crls, const ValidationDataList& ocsps);
