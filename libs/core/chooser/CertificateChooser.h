// The certificate chooser: a window that lists the certificates of the current user's personal
// store ("MY") that have a private key, shows the details of the one the user points at, and
// also takes a certificate with its key from a PFX file. Used by KZ4Capicom when the caller names
// no thumbprint; not exported.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "CertContext.h"
#include "ChooserShared.h"
#include "KeyHandle.h"

class QString;

namespace kz4::core {

class ChooserWindow;

// Results of CertificateChooser::Run.
inline constexpr int kChooserChosen = 0;
inline constexpr int kChooserNoOutPointer = -1;
inline constexpr int kChooserStoreClosed = -2;  // "MY" cannot be opened
inline constexpr int kChooserNothingChosen = -6;

// Texts of the store failure message.
inline constexpr const char* kChooserStoreMessage = "Brak dostępu do magazynu z certyfikatami.";
inline constexpr const char* kChooserStoreCaption = "Certyfikat";

class CertificateChooser {
 public:
  CertificateChooser() = default;
  CertificateChooser(const CertificateChooser&) = delete;
  CertificateChooser& operator=(const CertificateChooser&) = delete;

  // Shows the window on the calling thread and returns when it has closed. kChooserChosen puts a
  // new context in `certificate`; for a certificate taken from a PFX file `key` (may be null)
  // also receives its private key, for one of the store it is left empty. Without a
  // QApplication on this thread no window can be made and the result is kChooserNothingChosen.
  // `anyCertificate` non-zero lists every certificate of the store, not only those with a key.
  int Run(kz4::certstore::CertContextPtr* certificate, kz4::certstore::KeyHandle* key,
          int anyCertificate);

  // True when this thread may make widgets: a QApplication exists and this is its thread.
  static bool GuiAvailable();

  // The worker's body: fills the certificate list, then handles the commands of the window until
  // the command word is kChooserStop. Returns 1. `window` must outlive the call.
  static int DetailThread(ChooserShared& shared, ChooserWindow* window);

  // The subject name in the X.500 string form with its comma-separated parts in reverse order;
  // empty without a context.
  static std::string FormatName(const kz4::certstore::CertContext* cert);
  // The part behind FormatName: "C=PL, O=Org, CN=Signer" becomes "CN=Signer, O=Org, C=PL". A comma
  // inside a quoted value splits like any other.
  static std::string ReverseNameParts(const std::string& name);
  // The certificate of "CA", else of "ROOT", whose public key verifies the signature of `cert`;
  // null when none does or when `command` leaves kChooserIdle during the search.
  static kz4::certstore::CertContextPtr FindIssuerCertificate(
      const kz4::certstore::CertContext* cert, const std::atomic<int32_t>& command);
  // which 0: MD5, 1: SHA-1; each byte as "%.2X " (so the text ends with a blank); empty without
  // a context or for another `which`.
  static std::string FormatHash(int which, const kz4::certstore::CertContext* cert);
  // notBefore (start) or notAfter on the computer's clock with its offset, "YYYY-MM-DD hh:mm:ss
  // UTC+hh:mm" (kz4::certstore::LocalTimeText); empty when unreadable.
  static std::string ValidityText(const kz4::certstore::CertContext& cert, bool start);
  // Breaks a value too wide for the value box at blanks: the last line is cut after the last
  // blank at which it fits, again and again, until it fits, has no such blank, or the text
  // reaches 256 characters. A text without a usable blank comes back unchanged. `fits` tells
  // whether one line fits the box.
  static QString FitValueText(const QString& text, const std::function<bool(const QString&)>& fits);

 private:
  bool ReadEntries(int anyCertificate);
  int ShowWindow();

  ChooserShared m_shared;
  std::string m_className;
};

}  // namespace kz4::core
