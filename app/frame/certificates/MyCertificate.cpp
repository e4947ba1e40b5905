/*
 * Turns the certificates of folder stores into list entries, and holds one certificate whose
 * names, dates and thumbprint it gives as display texts. SetCertificate fills m_cert and m_der
 * together, and SetBase64Encoded and GetCertificate both go through it. The getters read m_cert
 * and return an empty text while none is held, so a certificate has to be set first. The
 * static-like list queries open their store anew on each call and leave the held certificate
 * alone.
 */
#include "MyCertificate.h"

#include <cstdio>
#include <string>

#include "AppLog.h"
#include "CertContext.h"
#include "CertificateFields.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FolderStore.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KeyStore.h"
#include "NameStrings.h"
#include "TextConversions.h"

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;
using kz4::certstore::FolderStore;
using kz4::certstore::ValidityEnd;

namespace {

// List names are read into buffers of 255 characters.
constexpr size_t kListNameLength = 254;

// A name of 300 units is cut to 254, or to 253 when the last unit kept is the first half of a
// surrogate pair.
std::u16string CutListName(std::u16string name) {
  if (name.size() > kListNameLength) {
    name.resize(kListNameLength);
    // Half a surrogate pair would show as a broken character.
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) {
      name.pop_back();
    }
  }
  return name;
}

// A time with its clock as every page shows one (the computer's clock and its offset); a date
// alone as the certificate's UTC date.
std::u16string FormatTime(const CertContext& cert, ValidityEnd end, bool withClock) {
  return WideFromNarrow(withClock ? kz4::certstore::ValidityEndLocalText(cert, end)
                                  : kz4::certstore::ValidityEndUtcDate(cert, end));
}

// The entry owns its texts and DER bytes, so it stays usable after the store it came from is
// closed.
CertListEntry ListEntry(const CertContext& cert) {
  return CertListEntry{CutListName(WideFromNarrow(kz4::certstore::SimpleDisplayName(cert))),
                       CutListName(WideFromNarrow(kz4::certstore::IssuerSimpleDisplayName(cert))),
                       FormatTime(cert, ValidityEnd::NotAfter, true), cert.Der()};
}

// "CN=a, O=b, C=c" as "C=c, O=b, CN=a": every comma splits, quoted values included.
std::u16string ReverseNameParts(std::u16string rest) {
  // For "CN=a, O=b, C=c" the last comma gives the tail ", C=c", which starts the result as "C=c";
  // the next tail ", O=b" is appended with its separator, and the remaining "CN=a" is added at the
  // end. Parts must be separated by a comma and one space, because two characters are cut from the
  // first tail.
  std::u16string result;
  for (size_t comma = rest.rfind(u','); comma != std::u16string::npos; comma = rest.rfind(u',')) {
    const std::u16string tail = rest.substr(comma);
    // Skips empty parts, and keeps substr(2) from throwing on a tail that is a lone comma.
    if (tail.size() > 2) {
      result += result.empty() ? tail.substr(2) : tail;
    }
    rest.resize(comma);
  }
  // A name without a comma comes back unchanged, with no separator in front.
  if (!result.empty()) {
    result += u", ";
  }
  return result + rest;
}

}  // namespace

// Lists every certificate of the named store, whatever its validity and with or without a key. A
// store that cannot be opened gives an empty list without a message, so the caller cannot tell it
// from an empty store.
std::vector<CertListEntry> MyCertificate::GetCertificates(std::u16string_view storeName) {
  WriteAppLog(u"start MyCertificate::GetCertificates 1.28 " + std::u16string(storeName));
  const std::unique_ptr<FolderStore> store = FolderStore::Open(NarrowFromWide(storeName));
  if (!store) {
    WriteAppLog(u"end MyCertificate::GetCertificates 1.40 null");
    return {};
  }
  std::vector<CertListEntry> list;
  for (const CertContextPtr& cert : store->Snapshot().Certificates()) {
    list.push_back(ListEntry(*cert));
  }
  WriteAppLog(u"end MyCertificate::GetCertificates 1.90");
  return list;
}

// Lists only certificates of "MY" that are valid now and have a key that loads. Unlike the
// overload for a named store, it tells the user when the store cannot be opened.
std::vector<CertListEntry> MyCertificate::GetCertificates() {
  WriteAppLog(u"start MyCertificate::GetCertificates 1.98 ");
  const std::unique_ptr<FolderStore> store = FolderStore::Open("MY");
  if (!store) {
    const ScreenTexts& texts = g_pScreenTexts[ScreenTextKind::CommonMessages];
    CurrentDialogServices().Message(MessageRequest{texts[0].text, texts[1].text, MessageButtons::Ok,
                                                   MessageIcon::Information, nullptr});
    WriteAppLog(u"end MyCertificate::GetCertificates 1.110 null");
    return {};
  }
  std::vector<CertListEntry> list;
  for (const CertContextPtr& cert : store->Snapshot().Certificates()) {
    // Validity is tested first, so a key is looked for only when the certificate could be listed
    // at all.
    if (kz4::certstore::WithinValidityNow(*cert) && kz4::certstore::KeyStore::LoadForCertificate(*store, *cert)) {
      list.push_back(ListEntry(*cert));
    }
  }
  WriteAppLog(u"end MyCertificate::GetCertificates 1.202");
  return list;
}

// Uses the same key test as GetCertificates with the validity test turned round, so a certificate
// left out there for its dates alone is counted here. A store that cannot be opened counts as 0,
// without a message.
int MyCertificate::CountSigningCertificatesNotValidNow() {
  const std::unique_ptr<FolderStore> store = FolderStore::Open("MY");
  if (!store) {
    return 0;
  }
  int count = 0;
  for (const CertContextPtr& cert : store->Snapshot().Certificates()) {
    if (!kz4::certstore::WithinValidityNow(*cert) && kz4::certstore::KeyStore::LoadForCertificate(*store, *cert)) {
      ++count;
    }
  }
  return count;
}

// Tells only whether validation failed because of revocation or hold. Any other failure also gives
// false, so false does not mean that the certificate is valid.
bool MyCertificate::KnownRevoked(const std::vector<uint8_t>& der) {
  KZ4Certificate certificate(der.data(), static_cast<uint32_t>(der.size()));
  if (certificate.IsValid2(nullptr)) {
    return false;
  }
  // The reason is kept in the object that ran the check, so it must be read from the same one.
  const uint32_t code = certificate.GetLastError();
  return code == KZ4ER_CERTIFICATE_NOT_VALID_REVOKED || code == KZ4ER_CERTIFICATE_NOT_VALID_ONHOLD;
}

bool MyCertificate::SetCertificate(std::vector<uint8_t> der) {
  WriteAppLog(u"start MyCertificate::SetCertificate 1.238 ");
  // Both members are cleared before anything can fail, so a failed call leaves no certificate held
  // rather than the previous one.
  m_cert.reset();
  m_der.clear();
  if (der.empty()) {
    WriteAppLog(u"end MyCertificate::SetCertificate 1.245 false");
    return false;
  }
  m_cert = CertContext::FromDer(der);
  if (!m_cert) {
    WriteAppLog(u"end MyCertificate::SetCertificate 1.254 false");
    return false;
  }
  // Moved only after parsing, which still needs the bytes; m_cert and m_der are thus either both
  // set or both empty.
  m_der = std::move(der);
  WriteAppLog(u"end MyCertificate::SetCertificate 1.259 true");
  return true;
}

bool MyCertificate::SetBase64Encoded(std::u16string_view text) {
  const std::string narrow = NarrowFromWide(text);
  const std::optional<std::string_view> body = PemBody(narrow);
  std::vector<uint8_t> der = body ? DecodeBase64A(*body) : std::vector<uint8_t>();
  // The text comes from any file the user picked, which may hold a private key: only a
  // certificate, which is public, is written into the log.
  const bool certificate = CertContext::FromDer(der) != nullptr;
  // The text is decoded and parsed before this first log line because the line depends on the
  // result; for anything but a certificate only the prefix is written.
  WriteAppLog(u"start MyCertificate::SetBase64Encoded 1.580 " +
              (certificate ? std::u16string(text) : std::u16string()));
  // Cleared here as well, because the return for a text without a PEM body never reaches
  // SetCertificate.
  m_cert.reset();
  m_der.clear();
  if (!body) {
    WriteAppLog(u"end MyCertificate::SetBase64Encoded 1.606 false");
    return false;
  }
  // Bytes that are empty or no certificate are refused here, so a body that fails to decode ends
  // as false.
  const bool set = SetCertificate(std::move(der));
  WriteAppLog(set ? u"end MyCertificate::SetBase64Encoded 1.606 1"
                  : u"end MyCertificate::SetBase64Encoded 1.606 0");
  return set;
}

// Replaces the held certificate, so later getter calls answer for this one; on failure nothing is
// held and the description is empty.
CertDescription MyCertificate::GetCertificate(std::vector<uint8_t> der) {
  WriteAppLog(u"start MyCertificate::GetCertificate 1.204 ");
  if (!SetCertificate(std::move(der))) {
    WriteAppLog(u"end MyCertificate::GetCertificate 1.211 null");
    return {};
  }
  // Filled by position in the order of CertDescription. All six members are of the same type, so
  // the compiler would not notice two of them swapped.
  CertDescription description{GetCertificateName(), GetIssuerName(), GetDateFrom(),
                              GetDateTo(),          u"SHA1",          GetHash(0)};
  WriteAppLog(u"end MyCertificate::GetCertificate 1.219");
  return description;
}

std::u16string MyCertificate::GetShortCertificateName() {
  WriteAppLog(u"start MyCertificate::GetShortCertificateName 1.262 ");
  if (!m_cert) {
    WriteAppLog(u"end MyCertificate::GetShortCertificateName 1.268 null");
    return {};
  }
  // The full display name; the cut to 254 units applies only to list entries.
  std::u16string name = WideFromNarrow(kz4::certstore::SimpleDisplayName(*m_cert));
  WriteAppLog(name.empty() ? u"end MyCertificate::GetShortCertificateName 1.288"
                           : u"end MyCertificate::GetShortCertificateName 1.223");
  return name;
}

// The subject's distinguished name with its parts reversed, so that "CN=a, O=b, C=c" is shown as
// "C=c, O=b, CN=a".
std::u16string MyCertificate::GetCertificateName() {
  WriteAppLog(u"start MyCertificate::GetShortCertificateName 1.294 ");
  if (!m_cert) {
    WriteAppLog(u"end MyCertificate::GetCertificateName 1.300 null");
    return {};
  }
  const std::u16string name = WideFromNarrow(kz4::certstore::SubjectX500Name(*m_cert));
  if (name.empty()) {
    WriteAppLog(u"end MyCertificate::GetCertificateName 1.315 null");
    return {};
  }
  std::u16string reversed = ReverseNameParts(name);
  WriteAppLog(u"end MyCertificate::GetCertificateName 1.339");
  return reversed;
}

// Gives a name that comes without a certificate the same order of parts as GetCertificateName.
std::u16string MyCertificate::ShownName(const std::u16string& x500Name) {
  return ReverseNameParts(x500Name);
}

std::u16string MyCertificate::GetShortIssuerName() {
  WriteAppLog(u"start MyCertificate::GetShortIssuerName 1.334 ");
  if (!m_cert) {
    WriteAppLog(u"end MyCertificate::GetShortIssuerName 1.350 null");
    return {};
  }
  std::u16string name = WideFromNarrow(kz4::certstore::IssuerSimpleDisplayName(*m_cert));
  WriteAppLog(u"end MyCertificate::GetShortIssuerName 1.371");
  return name;
}

// Unlike the subject, the issuer is not reversed here: it keeps the order in which the XAdES
// library writes it.
std::u16string MyCertificate::GetIssuerName() {
  WriteAppLog(u"start MyCertificate::GetIssuerName 1.374 ");
  if (!m_cert) {
    WriteAppLog(u"end MyCertificate::GetIssuerName 1.380 null");
    return {};
  }
  // Read without an engine object, so the process-wide hash choice stays as it is.
  std::u16string name = WideFromNarrow(KZ4XAdES::ReadIssuerNameRDN(*m_cert));
  if (name.empty()) {
    WriteAppLog(u"end MyCertificate::GetIssuerName 1.390 null");
    return {};
  }
  WriteAppLog(u"end MyCertificate::GetIssuerName 1.397");
  return name;
}

// Shared body of the four date getters: notAfter picks the end of validity instead of its start,
// withClock the local time instead of the bare UTC date. The log lines come from the caller, so
// each getter keeps its own.
std::u16string MyCertificate::DateText(const DateLogLines& log, bool notAfter, bool withClock) {
  WriteAppLog(log.start);
  if (!m_cert) {
    WriteAppLog(log.endWithoutCertificate);
    return {};
  }
  std::u16string date =
      FormatTime(*m_cert, notAfter ? ValidityEnd::NotAfter : ValidityEnd::NotBefore, withClock);
  WriteAppLog(log.end);
  return date;
}

std::u16string MyCertificate::GetDateFrom() {
  return DateText({u"start MyCertificate::GetDate 1.418 ",
                   u"end MyCertificate::GetDateFrom 1.424 null",
                   u"end MyCertificate::GetDateFrom 1.433"},
                  false, true);
}

// This is the UTC date, so it can differ by a day from GetDateFrom: a start at 23:30 UTC shows
// there as 00:30 of the next day on a computer one hour ahead.
std::u16string MyCertificate::GetShortDateFrom() {
  return DateText({u"start MyCertificate::GetShortDateFrom 1.437 ",
                   u"end MyCertificate::GetShortDateFrom 1.443 null",
                   u"end MyCertificate::GetShortDateFrom 1.449"},
                  false, false);
}

std::u16string MyCertificate::GetShortDateTo() {
  return DateText({u"start MyCertificate::GetShortDateTo 1.456 ",
                   u"end MyCertificate::GetShortDateTo 1.462 null",
                   u"end MyCertificate::GetShortDateTo 1.472"},
                  true, false);
}

std::u16string MyCertificate::GetDateTo() {
  return DateText({u"start MyCertificate::GetDateTo 1.476 ", u"end MyCertificate::GetDateTo 1.482",
                   u"end MyCertificate::GetDateTo 1.491"},
                  true, true);
}

// For the bytes 0A and FF, mode 0 gives "0A FF " with a space after the last byte too, and mode 1
// gives "0AFF". Any other mode gives an empty text, as does having no certificate.
std::u16string MyCertificate::GetHash(int mode) {
  WriteAppLog(u"start MyCertificate::GetHash 1.499 " + WideFromNarrow(std::to_string(mode)));
  const std::vector<uint8_t> digest =
      m_cert ? kz4::certstore::Sha1Thumbprint(*m_cert) : std::vector<uint8_t>();
  if (digest.empty()) {
    WriteAppLog(u"end MyCertificate::GetHash 1.522 null");
    return {};
  }
  std::string text;
  if (mode == 0 || mode == 1) {
    const char* format = mode == 0 ? "%.2X " : "%.2X";
    for (const uint8_t byte : digest) {
      // Room for two digits, the space of mode 0 and the terminator.
      char pair[4];
      std::snprintf(pair, sizeof(pair), format, byte);
      text += pair;
    }
  }
  WriteAppLog(u"end MyCertificate::GetHash 1.552 ");
  return WideFromNarrow(text);
}
