// What the verification worker writes for each outcome it meets: the texts of the verification
// screen's language table, the form names, the policy lines and flags, and the HTML lines of a
// time stamp's verdict.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Entry n of the verification screen's table in the current language.
std::u16string VerifyText(int n);

// The heading of the signature a countersignature countersigns, in the details and the report.
std::u16string CountersignedHeading();
// The signature a countersignature countersigns, as its details and report name it: its signer's
// short name and its Id.
std::u16string CountersignedName(const std::u16string& signer, const std::u16string& id);

// The line on validation data added after the newest archive time stamp, which it does not cover.
std::u16string ValuesAfterArchiveStampText();
// The line on an archive time stamp in the XAdES 1.4.1 form, which the engine does not judge.
std::u16string LaterFormArchiveStampText();
// The line on validation data the signature carries that do not settle its certificates' status
// at the verification time, naming the time of its time stamp, at which they judge it. The times
// are date texts (UTC, MomentTexts.h), told as the pickers show a moment: on the computer's clock
// with its offset, so that the time named can be typed into them as it stands.
std::u16string SettlingTimeText(const std::u16string& verificationTime, const std::u16string& stampTime);

// The verification's words on the revocation data that judged a certificate, kept as further lines
// of the settling-time line's entry (the verification page's own table is full).
enum class RevocationDataLine {
  kRevokedByCarriedAnswer = 1,  // %s: the revocation's time, the verification time
  kEndedCrl,                    // %s: the list's issuer, its end, the verification time
  kResponderUnknown,            // %s: the responder's address
  kResponderSilent,             // %s: the responder's address
  kReportHeading,
  kCarriedCrl,   // %s: the list's issuer, its thisUpdate, its nextUpdate
  kCarriedOcsp,  // %s: the answer's producedAt
  kFetchedOcsp,  // %s: the responder's address, when it answered
  kStoreCrl,     // %s: the certificate's issuer
  kRevokedByFetchedAnswer,  // %s: the revocation's time, the verification time, the responder
  kRevokedByCarriedAnswerIssued,  // %s: the revocation's time, the verification time, producedAt
  kCarriedAnswerUnknown,
  kCarriedAnswerNotAllowed,
  kBeforeTimeStamp,  // %s: the verification time, the signature, its time stamp's time
  kLocalZone,        // %s: the zone's offset from UTC
  kNoIssuerCrl,
  kIssuerMayNotIssue,  // %s: the issuer's name; a certificate not valid for it
  kRevokedAfterTime,   // %s: the revocation's time, the verification time; valid then
  kAuthorityRevokedAfterStamp,  // %s: the revocation's time, the stamp's time; the stamp stands
  kPathRefused,        // %s: the certificate X.509 objected to, OpenSSL's reason
  kListPastNextUpdate,  // a valid certificate not qualified: the trusted list is out of date
  kListOutdatedNote,    // the same, short, under the details' "not qualified" line
};
std::u16string RevocationDataText(RevocationDataLine line);

// The name of a form code (GetXadesType); empty for a code without a name.
std::u16string SignatureFormText(int form);

// The schema line for a schema check result; `outFlags` gets the schema-failure flag when the
// check did not pass.
std::u16string SchemaLine(int parseResult, uint32_t& outFlags);

// The lines and flags of the engine's policy outcome of a signature that verified.
struct EpesFindings {
  std::vector<std::u16string> lines;
  uint32_t flags = 0;
};
// A policy document that no longer matches SigPolicyHash (7) is named by policyAddress, where it
// was read.
EpesFindings EpesOutcome(int epesCode, const std::u16string& policyAddress = {});
// The policy sentence that goes with one of the policy flags (0x1000 to 0x20000); empty for
// any other value. The changed policy document's (0x40000) is EpesOutcome's, which names it.
std::u16string EpesSentence(uint32_t flag);

// The name of a commitment code (1 to 6); empty for any other code.
std::u16string CommitmentText(int commitmentCode);

// HTML fragments of a time stamp's verdict and note lines for the token check's answer.
std::u16string VerdictLine(const std::u16string& text);
std::u16string ErrorLine(const std::u16string& text);
std::u16string StampVerdict(int tokenCheck);
std::u16string StampNote(int tokenCheck);
// True for the token checks (-5 to -1) after which the signature counts as not valid (0x4).
bool StampMakesSignatureInvalid(int tokenCheck);

// Entries of the verification screen's table that the worker reads.
namespace verifytext {
inline constexpr int kSignedFileChanged = 12;  // the file's name follows
inline constexpr int kSignedDataChanged = 13;  // the reference inside the signature follows
inline constexpr int kRootNotTrusted = 30;  // "%s": the root's name
inline constexpr int kNoRevocationList = 51;
inline constexpr int kRevokedByOcsp = 22;
inline constexpr int kCertificateValid = 23;
inline constexpr int kQualified = 24;
inline constexpr int kNotQualified = 25;
inline constexpr int kSchemaValid = 29;
inline constexpr int kSignatureValid = 31;
inline constexpr int kNotReadable = 32;
inline constexpr int kSchemaErrors = 39;
inline constexpr int kSchemaNoSignature = 40;
inline constexpr int kSchemaNotLoaded = 41;
// The policy lines (the commitment types are the signing pages' names).
inline constexpr int kEpesImplied = 42;
inline constexpr int kEpesExplicit = 43;
inline constexpr int kEpesNoHashText = 44;
inline constexpr int kEpesHashWrong = 45;  // which of the two checks follows: "(1)" or "(2)"
inline constexpr int kEpesUriUnreadable = 46;
inline constexpr int kCriticalExtensions = 47;  // the details' heading of the extension names
inline constexpr int kDateLabel = 0;
inline constexpr int kNoCriticalExtensions = 94;
inline constexpr int kInsertCurrentDate = 95;
inline constexpr int kStampInvalid = 48;
inline constexpr int kStampValid = 49;
inline constexpr int kStampNotOverValue = 50;
}  // namespace verifytext
