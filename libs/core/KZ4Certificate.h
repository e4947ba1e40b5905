// The exported certificate object: one X.509 certificate with its own error record, a borrowed
// log and the record of its critical extensions.
//
// Descriptions of failures read "KZ4Certificate::<member>,line <n> - <text>" and, when a log is
// set, the same line is logged. Members whose failures have no text set the code alone.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileTime.h"
#include "KZ4CertificateExtension.h"
#include "KZ4CoreExport.h"
#include "KZ4Error.h"
#include "QualifiedVerdict.h"
#include "RevocationMoment.h"
#include "PathRefusal.h"

class KZ4LogFile;

namespace kz4::certstore {
class CertContext;
using CertContextPtr = std::shared_ptr<const CertContext>;
}  // namespace kz4::certstore

// Validity, carried CA certificates and trusted lists.
namespace kz4::certstore {
class CertStore;
class CrlContext;
class FolderStore;
}  // namespace kz4::certstore
namespace kz4::core {
class PathLevels;
struct ServiceVerdict;
}  // namespace kz4::core

class KZ4CORE_API KZ4Certificate {
 public:
  KZ4Certificate();
  // Decodes the DER bytes: a certificate is held with 0x20000000, or none with 0xA0000002.
  KZ4Certificate(const unsigned char* der, uint32_t length);
  // Copies share the held certificate and the borrowed log, own their texts and extension
  // record, and start without a found block.
  KZ4Certificate(const KZ4Certificate& other);
  KZ4Certificate& operator=(const KZ4Certificate& other);
  ~KZ4Certificate();

  // The borrowed log (null: none); the object never opens, closes or frees it.
  void SetLogFile(KZ4LogFile* logFile);
  static uint32_t GetVersion();
  uint32_t GetLastError() const;
  uint32_t GetLastErrorDescription(uint32_t* size, char* buffer) const;

  // Loading; each replaces the held certificate.
  // DER bytes: true with 0x20000000, or false with 0xA0000002 and no certificate held.
  bool SetCertificate(const unsigned char* der, uint32_t length);
  // Holds the given context (none for null); always true, the error record is not changed.
  bool DuplicateContext(std::shared_ptr<const kz4::certstore::CertContext> context);
  // Lets the user choose a certificate in the chooser window (no key) and holds it: 0 chosen,
  // -1 selection not available, -2 nothing chosen, -3 no certificate returned. The error record
  // is not changed.
  int SelectCertificate();
  // Base64 text, with or without a PEM armour (see CertificateArmour.h). False only for a
  // malformed armour (0xA0000006, the held certificate unchanged); a body that is not a
  // certificate leaves none held and still returns true. A null text: 0xA0000002, false.
  bool SetBase64Encoded(const char* text);

  // Getters. `size` is the caller's in/out size; a null size fails with 0xA0000002 unless a
  // member says otherwise. A context argument is borrowed; null means the held certificate.

  // X.500 name of the issuer. Without buffer: *size = length with terminator. With buffer: the
  // name cut to *size bytes with its terminator; *size unchanged. No certificate: 0xA0000007.
  bool GetIssuerName(char* buffer, int* size);
  // Simple display name of the issuer: *size = length with terminator, copied when *size holds
  // it. No certificate or null size: false, the error record unchanged.
  bool GetIssuerShortName(char* buffer, int* size);
  // Serial number of the issuer found in the stores "ROOT" and "CA" (the first certificate whose
  // key verifies the held certificate's signature); same size rule as GetCertificateSerialNr.
  bool GetIssuerSerialNr(char* buffer, int* size);
  // Serial octets as they stand in the certificate, two upper-case hex digits each. Without
  // buffer: *size = 2 * octets + 1; with buffer: written when *size holds that. Returns 1, or
  // -1 (null size, 0xA0000002; buffer too small, 0xA0000003) or -2 (no certificate, 0xA0000007).
  int GetCertificateSerialNr(char* buffer, int* size);
  // Simple display name of the subject: *size = length with terminator, copied when it fits.
  bool GetCertyficateName(char* buffer, int* size,
                          const kz4::certstore::CertContext* context = nullptr);
  // X.500 subject names of the certificate and its issuers up to the root, joined by CR LF;
  // a buffer smaller than the reported size fails with 0xA0000003 and is not written.
  bool GetCertuficatePath(char* buffer, int* size,
                          const kz4::certstore::CertContext* context = nullptr);
  // Start and end of validity as UTC file times.
  bool GetTimeNotBefore(kz4::win::FileTime* time,
                        const kz4::certstore::CertContext* context = nullptr);
  bool GetTimeNotAfter(kz4::win::FileTime* time,
                       const kz4::certstore::CertContext* context = nullptr);
  // "SHA1": a SHA-1 thumbprint can always be taken from our contexts. A *size below 5 is set
  // to 5 and nothing is copied; otherwise the text and terminator are copied and *size = 5.
  bool GetHashType(char* buffer, int* size, const kz4::certstore::CertContext* context = nullptr);
  // SHA-1 thumbprint. Format 1: 20 raw octets (copied when *size >= 20; *size = 20). Format 0:
  // "%.2X " per octet (60 characters), format 2: "%.2X" per octet (40 characters): a smaller
  // *size is set to 60 or 40 and nothing is written; otherwise the text and its terminator are
  // written, so the buffer must hold *size + 1 bytes, and *size = 60 or 40. Other formats write
  // nothing and leave *size.
  bool GetHashSHA1(char* buffer, int* size, int format,
                   const kz4::certstore::CertContext* context = nullptr);
  // MD5 of the encoded certificate. Format 0: "%.2X " per octet (48 characters): a *size below
  // 48 is set to 48 and nothing is written; the text is written with its terminator when *size
  // is 49 or more, and without it (never past *size bytes) when *size is exactly 48; *size = 48.
  // Other formats: 16 raw octets, copied when *size >= 16; *size = 16.
  bool GetHashMD5(char* buffer, int* size, int format,
                  const kz4::certstore::CertContext* context = nullptr);
  // Length of the held DER encoding, copied when a buffer is given and size holds it; -1 and
  // 0xA0000007 without a certificate. The error record is not changed on success.
  int GetCertificateContext(unsigned char* buffer, int size);
  // Length of the subject public key (the bit string's octets after its unused-bits octet; for
  // RSA the RSAPublicKey DER), copied as GetCertificateContext copies.
  int GetPublicKey(unsigned char* buffer, int size);

  // True when the issuer's public key verifies the subject's signature; false for a null
  // argument. The one-argument form takes the held certificate as subject. Error record unchanged.
  bool VerifyClientCertificate(const kz4::certstore::CertContext* subject,
                               const kz4::certstore::CertContext* issuer);
  bool VerifyClientCertificate(const kz4::certstore::CertContext* issuer);

  // KZ4CertificateExtension::Load of the held certificate (false without one, *kinds unchanged);
  // codes go to the extension record.
  bool GetCriticalExtensions(uint32_t* kinds);
  // The value of a kind from the last GetCriticalExtensions: kinds 1, 2 and 4 as the extension
  // record's getters; kind 8 as 12 bytes (is a CA, path length present, path length, each 32
  // bits, least significant byte first). Kind 16, any other kind, no certificate: false.
  bool GetCriticalExtensionValue(uint32_t kind, uint32_t* size, unsigned char* buffer);

  // Installation into the current user's "CA" store; neither touches the held certificate.
  // Mode 0x1: the source is the object as base64 text (PEM armour allowed); clear: a "file:///"
  // (any case) or "http://" location of DER or base64. Mode 0x2: InstallCert adds only when no
  // certificate of the same issuer and serial is there or the new one has a later notBefore;
  // InstallCRL then deletes the older CRLs of the same issuer (same name, same signing key).
  // A CRL is added only when a certificate of "ROOT" or "CA" (or the carried set) verifies its
  // signature, or an offered intermediate (OfferIntermediates) whose path reaches an anchor.
  // Modes above 3: 0xA0000002. Other failures set a code and a description.
  bool InstallCert(uint32_t mode, const char* source);
  bool InstallCRL(uint32_t mode, const char* source);

  // Validity, carried CA certificates and trusted lists.
  //
  // Validity at a time (null: now) along the issuer chain, with the CRLs of the "CA" store. Flags:
  // 0x1 the held certificate's level only; 0x10 no level needs a CRL; 0x100 validity periods are
  // not checked. `steps` (may be null) is set to the number of levels checked. Certificates of
  // `callerList` (DER, may be null) need no CRL. Trusted-list mode 0 takes issuers from "CA",
  // "Root" and the carried CA certificates; any other mode from a trusted list (CheckTsl). Only
  // "Root", the carried certificates and a believed trusted list end a chain. True with
  // 0x20000000, or 0xA0000010 when JudgeQualified (the mode's list, or mode 0's carried CA
  // certificates) finds it qualified at the time; false with the
  // code of the failing level (0xA000000A to 0xA000000F, 0xA0000001, 0xA0000007), or 0xA0000009
  // when X.509 refuses the path found: an issuer that may not issue (RefusedIssuer names one
  // that may issue no certificate), a path-length limit or a broken policy rule, the
  // description naming the certificate and OpenSSL's reason. A level below a refused one lacking
  // a CRL does not leave the path open.
  bool IsValid(const kz4::win::FileTime* time,
               const std::vector<std::vector<unsigned char>>* callerList, int flags, int* steps,
               int tslMode);
  // Certificates a signature or time-stamp token carries (DER): offered to the path as
  // intermediates beside "CA", never as anchors. Unreadable ones are left out; each call
  // replaces the offer of the one before.
  void OfferIntermediates(const std::vector<std::vector<unsigned char>>& certificates);
  // The held certificate's certification path as IsValid builds it, dates not judged: the
  // certificate first, then each issuer (DER) as far as the path reaches; a self-signed anchor
  // ends it. Empty without a certificate or without the "CA" store.
  std::vector<std::vector<unsigned char>> CertificationPath() const;
  // Whether that path, dates judged at the time, reaches an anchor under X.509's rules
  // (revocation not judged).
  bool PathReachesAnchor(const kz4::win::FileTime& time) const;
  // The held certificate's level only: time, issuer from "CA" or "Root", a valid CRL of "CA".
  bool IsValid2(const kz4::win::FileTime* time);
  // After IsValid or IsValid2 refused with 0xA0000009 for an issuer that may issue no
  // certificate (no CA, no keyCertSign): that issuer's subject as an X.500 string; else empty.
  const std::string& RefusedIssuer() const { return m_refusedIssuer; }
  // After IsValid or IsValid2 refused with 0xA000000F: the certificate of the path (DER) for
  // which no CRL of its issuer was at hand (the held one, or a level above it); else empty.
  const std::vector<unsigned char>& UnlistedCertificate() const { return m_unlistedCertificate; }
  // The held certificate judged as the authority of a time-stamp token of that genTime: a
  // revocation after it leaves the certificate valid at any time unless it tells of a
  // compromised key (kz4::core::RevocationStands). Nothing: judged as any certificate.
  void JudgeForTokenOf(std::optional<std::time_t> genTime) { m_tokenTime = genTime; }
  // After IsValid: the held certificate's revocation that a list at hand names and that does
  // not stand at the time judged (it came later); else nothing.
  const std::optional<kz4::core::Revocation>& LaterRevocation() const { return m_laterRevocation; }
  // After IsValid or IsValid2 refused with 0xA0000009 because X.509 refused the path found (an
  // issuer that may not issue, a path-length limit, a policy rule, a name constraint): the
  // certificate objected to and OpenSSL's reason; else empty.
  const kz4::core::PathRefusal& RefusedPath() const { return m_refusal; }
  // Time check of the certificate (null: the held one): false with 0xA000000A or 0xA000000B;
  // true, the error record unchanged, within its validity period.
  bool CheckCertAndPath(const kz4::win::FileTime* time, const kz4::certstore::CertContext* context);
  // True when the CRL lists the certificate with the reason certificateHold and no other.
  bool CertVerifyCRLOnHold(const kz4::certstore::CertContext* cert,
                           const kz4::certstore::CrlContext* crl);
  // The first CRL of "CA", then "Root", signed by the held certificate's issuer (time not
  // checked): *size = its length, copied when *size held it. Null size: false.
  bool GetCRL(unsigned char* buffer, int* size);
  // Fetches the CRLs named by the held certificate's distribution points ("http://" and
  // "https://" only) and adds to "CA" those that its issuer signed. Always true; the error
  // record is not changed.
  bool GetCRLsForCertificate();

  // Whether the held certificate is qualified now: JudgeQualified for a signature with the
  // trusted list of mode 1 or 2, else (any other mode) with the carried CA certificates. Without
  // the carried resources: false with 0xA0000001.
  bool isQualified(int mode);
  // The one judgement of "qualified" (QualifiedJudgement.h) at the time judged: the issuer's
  // service from the trusted list of the mode (CheckTsl; mode 0: the carried qualified CA
  // certificates, services without qualifiers), the held certificate's own QC statements and
  // the service's qualifiers. A list past its next update now qualifies nothing.
  kz4::core::QualifiedVerdict JudgeQualified(
      int mode, std::time_t at,
      kz4::core::QualifiedPurpose purpose = kz4::core::QualifiedPurpose::kSignature);
  // The first certificate of the store (may be null), then of the carried set (5001 to 5032),
  // whose key verifies the certificate's signature; null when none. The one-argument form takes
  // the held certificate.
  kz4::certstore::CertContextPtr FindIssuerCertificate(const kz4::certstore::FolderStore* store,
                                                       const kz4::certstore::CertContext* cert);
  kz4::certstore::CertContextPtr FindIssuerCertificate(const kz4::certstore::FolderStore* store);
  // Replaces the held certificate by its issuer from "ROOT", else "CA" (then the carried set):
  // the result of SetCertificate; no issuer: false, the error record unchanged.
  bool ChangeCertificateToIssuer();
  // The encoding of the carried certificate with this SHA-1 thumbprint (20 octets), valid until
  // the next call on this object, or null; `length` is its length.
  unsigned char* FindCertificate(std::vector<unsigned char> thumbprint, int& length);

  // Trusted lists. A list is searched only when its XML signature verifies with a certificate
  // of the trusted-list signer setting (TrustedListSettings.h).
  // Downloads the list into the object: its length, or -1 (no address, 0xA0000002) or -2
  // (0xA0000005).
  int ReadTsl(const char* address);
  // The list of lists, then the trusted list (null counts as empty); returns the list's length.
  int SetTsl(const char* listOfLists, const char* tsl);
  // The list text (empties the found issuer's text) and the found issuer's base64 text: the
  // length without terminator; copied with its terminator when size is at least length + 1.
  int GetTsl(unsigned char* buffer, int size);
  int GetTslIssuerCert(unsigned char* buffer, int size);
  // The issuer's name in encoded order without blanks after commas; returns the length with
  // terminator of the name with blanks, written when it is not greater than size.
  int GetIssuerNameTsl(char* buffer, int size);
  // 0 when a certificate of the list verifies the certificate (base64, PEM armour allowed);
  // negative for the step that failed (see KZ4CertificateTrustedLists.cpp).
  int CheckTsl(const char* certificateText, int mode);

 private:
  const kz4::certstore::CertContext* ContextOrHeld(
      const kz4::certstore::CertContext* context) const;
  // Sets the code and "KZ4Certificate::<member>,line <line> - <text>", and logs that line.
  void Fail(uint32_t code, const char* member, int line, const char* text);
  // The same with the code's own failure text from the library's table of codes.
  void Fail(uint32_t code, const char* member, int line);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Validity, carried CA certificates and trusted lists.
  // The held certificate's own period, then its path through the stores (KZ4CertificatePath.cpp).
  bool CheckCertificate(const kz4::win::FileTime& time, const kz4::certstore::CertContextPtr& cert,
                        const std::vector<std::vector<unsigned char>>* callerList, int flags,
                        int* steps);
  // Fails with the code and text of the certificate's period unless it is valid at the time.
  bool CheckOwnPeriod(const kz4::certstore::CertContext& cert, const kz4::win::FileTime& time);
  // The path of the certificate from "ROOT" and the carried CA certificates (anchors) through
  // "CA" and the offered intermediates, read by levels (all, or only the certificate's own).
  kz4::core::PathLevels StoredPath(const kz4::certstore::CertContextPtr& cert,
                                   const kz4::certstore::FolderStore& ca,
                                   const kz4::win::FileTime& time, bool checkPeriods,
                                   bool oneLevel) const;
  // Whether the path of `cert` (stores, carried anchors, offered intermediates), dates judged at
  // the time, reaches an anchor under X.509's rules.
  bool ReachesAnchor(const kz4::certstore::CertContextPtr& cert,
                     const kz4::win::FileTime& time) const;
  // The offered intermediate that signed the CRL under its issuer name, when it is a CA whose
  // path reaches an anchor now; else null.
  kz4::certstore::CertContextPtr OfferedCrlIssuer(const kz4::certstore::CrlContext& crl) const;
  bool CheckStoredPath(const kz4::win::FileTime& time, const kz4::certstore::CertContextPtr& cert,
                       const std::vector<std::vector<unsigned char>>* callerList, int flags,
                       int* steps);
  bool JudgeLevel(const kz4::core::PathLevels& levels, size_t level,
                  const kz4::certstore::CertStore& crls, const kz4::win::FileTime& time,
                  const std::vector<std::vector<unsigned char>>* callerList, int flags);
  // A valid CRL of the issuer in `crls` (unless not required or the certificate is in the
  // caller's list), and the certificate neither revoked nor on hold.
  bool JudgeRevocation(const kz4::certstore::CertContext& cert,
                       const kz4::certstore::CertContext& issuer,
                       const kz4::certstore::CertStore& crls, const kz4::win::FileTime& time,
                       const std::vector<std::vector<unsigned char>>* callerList, int flags);
  // The level of the certificate with the issuer a trusted list gives, then the issuer's.
  // `walked` holds the certificates of the levels below, the held one first.
  bool CheckListedLevel(const kz4::win::FileTime& time, const kz4::certstore::CertContextPtr& cert,
                        kz4::certstore::FolderStore* caStore,
                        const std::vector<std::vector<unsigned char>>* callerList, int flags,
                        int* steps, int tslMode,
                        std::vector<kz4::certstore::CertContextPtr>& walked,
                        kz4::core::ServiceVerdict* firstService);
  // Fails unless the listed issuer may anchor at the time: a CA (basicConstraints CA:TRUE)
  // within its validity period, standing in a CA service granted then.
  bool ListedIssuerStands(const kz4::certstore::CertContext& issuer,
                          const kz4::core::ServiceVerdict& service,
                          const kz4::win::FileTime& time, int flags);
  // Fails unless X.509 lets the listed issuer, as the anchor, issue the walked path up to it.
  bool ListedIssuerIssues(const std::vector<kz4::certstore::CertContextPtr>& walked,
                          const kz4::certstore::CertContextPtr& issuer);
  // The listed issuer of the certificate from the trusted list of the mode, or null; *service
  // gets what the list says at the moment of the service that certificate stands in (a service
  // that issues nothing is passed over). *why (may be null) says why a list was not believed.
  kz4::certstore::CertContextPtr CheckTsl(const kz4::certstore::CertContext* cert, int mode,
                                          std::time_t moment, kz4::core::ServiceVerdict* service,
                                          std::string* why);
  // The believed text of the mode's list for a certificate with this issuer name; nothing, with
  // the reason in *why, when there is no list or its signature does not verify.
  std::optional<std::string> TslSearchText(const std::string& issuerName, int mode,
                                           bool fetchListOfLists, std::string* why);

  std::string m_base64Text;
  kz4::certstore::CertContextPtr m_certContext;
  KZ4Error m_error;
  KZ4LogFile* m_logFile;
  KZ4CertificateExtension m_extension;
  void* m_foundCertificate;
  std::string m_tslText;
  std::string m_tslIssuerCert;
  std::string m_listOfListsText;
  std::vector<kz4::certstore::CertContextPtr> m_offeredIntermediates;
  std::string m_refusedIssuer;
  std::vector<unsigned char> m_unlistedCertificate;  // UnlistedCertificate
  std::optional<std::time_t> m_tokenTime;
  std::optional<kz4::core::Revocation> m_laterRevocation;
  kz4::core::PathRefusal m_refusal;
};
