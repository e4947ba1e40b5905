// What the signing pages do alike: the time-stamp servers of the settings in a drop-down, the
// credentials of one server, and the names and dates a page shows of its signing certificate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CertDescription.h"

class CKorvandelApp;
class QComboBox;
class QWidget;

// Labels, frames, boxes and buttons draw black on the page's grey; the edits and lists keep
// their own colours.
void PaintSigningPage(QWidget& page);

// Fills the combo with the addresses of the settings' time-stamp servers, in list order, and
// selects the first (none when the list is empty).
void FillTimeStampServers(QComboBox& combo, CKorvandelApp& app);

struct ServerCredentials {
  std::u16string login;
  std::u16string password;
  // A server needs authorisation when its login or its password is not empty.
  bool Any() const { return !login.empty() || !password.empty(); }
};
// The login and password of server `index` of the settings' list; empty outside the list.
ServerCredentials CredentialsOfServer(CKorvandelApp& app, int index);

// What a page shows of a certificate; empty texts when the DER bytes hold none.
struct CertificateLabels {
  std::u16string subject;  // short subject name
  std::u16string issuer;   // short issuer name
  std::u16string validFrom;  // "YYYY-MM-DD"
  std::u16string validTo;
};
CertificateLabels LabelsOfCertificate(const std::vector<uint8_t>& der);

// The default signing certificate of the settings: its DER bytes and description.
struct DefaultCertificate {
  std::vector<uint8_t> der;
  CertDescription description;
};
DefaultCertificate DefaultCertificateOf(const CKorvandelApp& app);
