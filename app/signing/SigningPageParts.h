// What the signing pages do alike besides their server list (TsaServerList.h): their colours,
// the names and dates a page shows of its signing certificate, the default certificate, and the
// sign button and status line while a stage runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CertDescription.h"

class CKorvandelApp;
class QLabel;
class QPushButton;
class QWidget;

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

// While a stage of a page runs (`running` not empty) its sign button stops the run (advanced-page
// text 51) and its status line shows `running`; idle, the button shows `idleCaption` and the line
// is hidden. Whether an idle button is enabled is the page's to decide.
void ShowStageStatus(QPushButton& sign, QLabel& status, const std::u16string& idleCaption,
                     const std::u16string& running);


// The signature file proposed for the file to sign: in the default folder when that is on and
// not empty (joined with "/" unless it already ends with "/" or "\"), else beside the file; the
// name followed by ".xades".
std::u16string ProposedSignatureFile(const std::u16string& fileText, bool useDefaultFolder,
                                     const std::u16string& defaultFolder);
// The same with the application's default-folder settings.
std::u16string ProposedSignatureFile(const CKorvandelApp& app, const std::u16string& fileText);

// Adding to a signature file while the signature field names none: the signature file proposed
// for the file to sign when it is there already (the one to add to), else empty.
std::u16string ExistingProposedSignatureFile(const CKorvandelApp& app, const std::u16string& fileText);

// The open chooser for the existing signature file to add a signature to, captioned as the
// simple page's question on adding ("Adding a signature") and opened in the folder: the chosen
// path, or nothing when the user cancelled.
std::optional<std::u16string> ChooseSignatureFileToAddTo(QWidget* owner, const std::u16string& folder);
