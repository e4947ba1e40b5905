// The question the host asks the user before a page's call uses a private key: which page asks,
// with which certificate, over which document.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kz4::webhost {

struct ConsentRequest {
  std::string origin;
  // The certificate's name as the user's store gives it (empty when the store holds none under
  // the thumbprint), each character that draws nothing of its own percent-encoded (ShownText.h).
  std::string certificateName;
  std::string thumbprint;  // its SHA-1 thumbprint as the page chose it
  // SHA-256 (hex) of the document the signature covers; when it covers several, one line per
  // document: where it came from (its address or file, or the member the page gave its text to),
  // ": " and its digest.
  std::string digest;

  // The certificate in one line: "name (SHA-1 thumbprint)", or "SHA-1 thumbprint" without a name.
  std::string CertificateLine() const {
    return certificateName.empty() ? "SHA-1 " + thumbprint : certificateName + " (SHA-1 " + thumbprint + ")";
  }
};

class ConsentPrompt {
 public:
  virtual ~ConsentPrompt() = default;
  // False when there is nowhere to ask the user (no display): the host then refuses without
  // asking.
  virtual bool CanAsk() const { return true; }
  // True when the user allows the operation.
  virtual bool Ask(const ConsentRequest& request) = 0;
  // A file the user picks for the page (its absolute path); nothing when the user cancels.
  virtual std::optional<std::string> PickFile(const std::string& origin) = 0;
};

// The prompt the host uses: answers from the file KZ4_WEB_CONSENT_SCRIPT when that is set (one
// "allow" or "deny" per question, "deny" when the lines run out; each question is appended to
// KZ4_WEB_CONSENT_RECORD; the picked file is the text of KZ4_WEB_PICK_SCRIPT), else the
// consent dialog and the file chooser.
std::unique_ptr<ConsentPrompt> MakeConsentPrompt();

}  // namespace kz4::webhost
