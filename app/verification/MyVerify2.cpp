#include "MyVerify2.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <bit>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "AnalizeSign.h"
#include "AppLog.h"
#include "CriticalExtensionKinds.h"
#include "CurrentScreenTexts.h"
#include "EngineReasonText.h"
#include "MomentTexts.h"
#include "MyCertificate.h"
#include "ReferencedFileAddress.h"
#include "RefusedSignatureReason.h"
#include "RevocationFindings.h"
#include "status/RevocationTimes.h"
#include "SignatureTextReading.h"
#include "TextConversions.h"
#include "UntrustedRoot.h"
#include "VerifyFindings.h"
#include "VerifyJob.h"
#include "engine/common/KZ4XAdESCodes.h"

namespace {

using namespace verifystep;

// The analysis messages' text for a file the signature refers to that cannot be found.
constexpr int kMissingFileText = 9;

void LogLine(const char16_t* word, const char16_t* label, int line) {
  std::u16string text = word;
  text += u" CPropertyEasyAppend ";
  text += label;
  text += u' ';
  for (const char c : std::to_string(line)) {
    text += static_cast<char16_t>(c);
  }
  WriteAppLog(text);
}

#define LOG_WORKER(word) LogLine(word, u"MyVerify2", __LINE__)
#define LOG_CERTIFICATE(word) LogLine(word, u"VerifyCertificate", __LINE__)

// The stop check of the worker: a stop request ends the run in state 2.
#define STOP_CHECK(job, returnValue)     \
  do {                                   \
    if ((job).StopRequested()) {         \
      (job).SetState(kVerifyStopped);    \
      LOG_CERTIFICATE_OR_WORKER(u"end"); \
      return returnValue;                \
    }                                    \
  } while (false)

void SetStep(VerifyJob& job, int32_t step) { job.SetStep(step); }
int32_t Step(const VerifyJob& job) { return job.step.load(std::memory_order_acquire); }

// The program's words for an engine failure, in the language texts are read in; empty for
// success.
std::u16string ReasonOf(uint32_t code, const ErrorDescription& error) {
  return code == 0 ? std::u16string() : AnalizeSign::ReasonText(code, error.libraryText);
}

// The program's words for the last failure of the object, kept in every language.
std::u16string ReasonText(VerifyJob& job, AnalizeSign& analysis) {
  ErrorDescription error;
  const uint32_t code = analysis.GetErrorDesc(error);
  return job.texts.Keep([&] { return ReasonOf(code, error); });
}

// The program's words for the signer's status the engine's check left: an issuer on its path
// that may not issue certificates is named by its common name, as the page names certificates;
// another refusal of the path by X.509 names the certificate objected to and OpenSSL's reason;
// any other failure keeps the words of its code.
std::u16string SignerReasonText(VerifyJob& job, AnalizeSign& analysis) {
  const kz4::core::PathRefusal& refusal = analysis.RefusedPath();
  if (!analysis.RefusedIssuer().empty()) {
    const std::u16string issuer = refusal.at.empty()
                                      ? MyCertificate::ShownName(WideFromNarrow(analysis.RefusedIssuer()))
                                      : WideFromNarrow(refusal.at);
    return job.texts.Keep([&issuer] {
      return FormatTexts(RevocationDataText(RevocationDataLine::kIssuerMayNotIssue), {issuer});
    });
  }
  if (!refusal.empty()) {
    const std::u16string at = WideFromNarrow(refusal.at);
    const std::u16string reason = WideFromNarrow(refusal.reason);
    return job.texts.Keep([&at, &reason] {
      return FormatTexts(RevocationDataText(RevocationDataLine::kPathRefused), {at, reason});
    });
  }
  return ReasonText(job, analysis);
}

// A text of the verification screen's table, kept in every language.
std::u16string KeptText(VerifyJob& job, int entry) {
  return job.texts.Keep([entry] { return VerifyText(entry); });
}

// The qualified line of a valid certificate, from the one judgement at the verification date: a
// list past its next update is named, as it qualifies nothing.
std::u16string QualifiedLine(VerifyJob& job, const AnalizeSign& analysis,
                             const std::vector<uint8_t>& der, const std::u16string& date,
                             kz4::core::QualifiedPurpose purpose) {
  const kz4::core::QualifiedVerdict verdict = analysis.JudgeQualified(der, date, purpose);
  if (verdict.reason == kz4::core::QualifiedReason::kListPastNextUpdate) {
    return job.texts.Keep([] { return RevocationDataText(RevocationDataLine::kListPastNextUpdate); });
  }
  return KeptText(job, verdict.qualified ? verifytext::kQualified : verifytext::kNotQualified);
}

// A signature check that failed because referenced files are not there (not because they or the
// signature changed): VerifySignature's answer for it.
constexpr int kSignedFilesMissing = -2;

// VerifyXadesT's answer for a token whose imprint is not over what the stamp covers.
constexpr int kStampImprintDiffers = -5;

// Subject, issuer and validity of a certificate, as the result lists show them.
struct CertificateNames {
  std::u16string subject;
  std::u16string issuer;
  std::u16string validTo;
  std::u16string validFrom;
};

CertificateNames NamesOf(const std::vector<uint8_t>& der) {
  MyCertificate certificate;
  CertificateNames names;
  if (!der.empty() && certificate.SetCertificate(der)) {
    names.subject = certificate.GetCertificateName();
    names.issuer = certificate.GetIssuerName();
    names.validTo = certificate.GetDateTo();
    names.validFrom = certificate.GetDateFrom();
  }
  return names;
}

// The certificate's common name, as the page names certificates in its questions.
std::u16string CommonNameOf(const std::vector<uint8_t>& der) {
  MyCertificate certificate;
  return !der.empty() && certificate.SetCertificate(der) ? certificate.GetShortCertificateName() : std::u16string();
}

// The certificate whose issuer's CRL the last judgement found missing: the one judged, or a
// level above it on its path.
std::vector<uint8_t> CertificateWithoutCrl(const AnalizeSign& analysis, const std::vector<uint8_t>& judged) {
  return analysis.CertificateWithoutCrl().empty() ? judged : analysis.CertificateWithoutCrl();
}

// The steps of one CRL-address question: asked, cancelled, and the unsettled end.
struct CrlQuestion {
  int32_t ask;
  int32_t cancelled;
  int32_t stillUnsettled;
};

// Asks the page for a CRL address until a CRL from it is installed and the certificate judged
// again by `check` (its answer), or the user cancels. A CRL that cannot be installed from the
// address is asked for again. False when a stop was requested (the caller ends the run).
bool AskForCrl(VerifyJob& job, const CrlQuestion& question, const std::vector<uint8_t>& der,
               const std::function<int()>& check) {
  for (;;) {
    job.AskPage(question.ask);
    if (Step(job) == question.cancelled) {
      return true;
    }
    bool judged = false;
    if (job.analysis.InstallCrl(der) >= 0) {
      if (check() == -2) {
        SetStep(job, question.stillUnsettled);
      }
      judged = true;
    }
    if (job.StopRequested()) {
      return false;
    }
    if (judged) {
      return true;
    }
  }
}

// Whether a referenced file has no local path or is not there, at a path not offered to the
// user before; the paths now offered are added to `offered`. An empty path handed back to the
// analysis object returns as "file:///", which is the same empty path.
bool AskForMissingFiles(const std::vector<std::u16string>& localPaths,
                        std::set<std::u16string>& offered) {
  bool ask = false;
  for (const std::u16string& listed : localPaths) {
    const std::u16string path = listed == u"file:///" ? std::u16string() : listed;
    std::error_code ignored;
    if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::path(path), ignored)) {
      ask = ask || !offered.contains(path);
    }
    offered.insert(path);
  }
  return ask;
}

// The text without the blanks and punctuation that end it, so that more can follow a colon.
std::u16string Unfinished(std::u16string text) {
  while (!text.empty() && (text.back() == u' ' || text.back() == u':' || text.back() == u'.')) {
    text.pop_back();
  }
  return text;
}

// The verdict on signed data that differs from what was signed, and the result line that adds
// why. Both empty for any other failure.
struct ChangedData {
  std::u16string verdict;
  std::u16string line;
};

// The signed data inside the signature file as the user knows it: the signed properties by what
// they hold, other references by their URI with its escapes undone, the enveloping document (no
// URI) by the verdict alone.
std::u16string SignedDataVerdict(const std::u16string& reference, const std::u16string& document) {
  const std::u16string verdict = VerifyText(verifytext::kSignedDataChanged);
  if (reference.empty()) {
    return Unfinished(verdict);
  }
  const bool properties =
      reference.starts_with(u'#') && IsSignedPropertiesId(document, reference.substr(1));
  return verdict + (properties ? SignedPropertiesText() : DecodedReferenceName(reference));
}

// The file named by the engine's description (with its local path), or the signed data inside
// the signature file; the digest's algorithm read from the signature's reference.
ChangedData ChangedDataVerdict(uint32_t code, const ErrorDescription& error, const VerifyJob& job) {
  if (code != KZ4ER_XADES_DIGEST_DIFFERS && code != KZ4ER_XADES_MANIFEST_REFERENCE) {
    return {};
  }
  const std::vector<std::u16string>& names = job.referencedNames;
  const std::vector<std::u16string>& paths = job.localPaths;
  // The engine's description starts with the URI of the reference it judged; for the document
  // the signature is enveloped in (no URI) it starts with words of its own.
  std::u16string reference = error.libraryText.substr(0, error.libraryText.find(u' '));
  if (ReferenceDigestAlgorithmName(job.documentText, reference).empty()) {
    reference.clear();
  }
  std::u16string verdict;
  for (size_t i = 0; i < names.size() && verdict.empty(); ++i) {
    if (!names[i].empty() && error.libraryText.starts_with(names[i])) {
      const std::u16string path = i < paths.size() ? paths[i] : std::u16string();
      const std::u16string name = DecodedReferenceName(names[i]);
      reference = names[i];
      verdict = VerifyText(verifytext::kSignedFileChanged) + name +
                (path.empty() || path == name ? u"" : u" (" + path + u")");
    }
  }
  if (verdict.empty()) {
    verdict = SignedDataVerdict(reference, job.documentText);
  }
  const std::u16string why =
      code == KZ4ER_XADES_DIGEST_DIFFERS
          ? DigestReasonText(ReferenceDigestAlgorithmName(job.documentText, reference))
          : ReasonOf(code, error);
  return {verdict, verdict + u" (" + why + u")"};
}

// Whether the engine stopped at a referenced file it could not read rather than at a broken
// reference: both have the same code, and only the first leaves the signature unsettled.
bool FailedOnUnreadFile(uint32_t code, const ErrorDescription& error,
                        const std::vector<std::u16string>& names) {
  if (code == KZ4ER_XADES_NOT_FOUND) {
    return true;
  }
  if (code != KZ4ER_XADES_BAD_REFERENCE) {
    return false;
  }
  const std::u16string unreadable = WideFromNarrow(KZ4_OUTSIDE_UNREADABLE_TEXT);
  return std::any_of(names.begin(), names.end(), [&](const std::u16string& name) {
    return !name.empty() && error.libraryText.starts_with(name + unreadable);
  });
}

// The verdict on referenced files that are not there, naming them; empty when every file is
// there.
std::u16string MissingFilesVerdict(const std::vector<std::u16string>& names,
                                   const std::vector<std::u16string>& paths) {
  std::u16string missing;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::u16string path =
        i < paths.size() && paths[i] != u"file:///" ? paths[i] : std::u16string();
    std::error_code ignored;
    if (path.empty() ||
        !std::filesystem::is_regular_file(std::filesystem::path(NarrowFromWide(path)), ignored)) {
      missing += (missing.empty() ? u"" : u", ") + DecodedReferenceName(names[i]);
    }
  }
  if (missing.empty()) {
    return {};
  }
  return Unfinished(g_pScreenTexts[ScreenTextKind::AnalizeSignMessages][kMissingFileText].text) +
         u": " + missing;
}

// A certificate status the user can act on, told in the user's language: a chain that ends in
// a root only the CA store holds is not settled (-3) until the user trusts that root; a status
// left open for want of revocation data says why (openText). Other statuses keep the engine's
// words.
int ExplainedStatus(VerifyJob& job, int status, const std::vector<uint8_t>& der,
                    const std::u16string& openText, std::u16string& errorText) {
  const std::vector<uint8_t> root = kz4::certstore::UntrustedRootOf(der, job.analysis.SignatureCarried());
  if (!root.empty()) {
    const std::u16string subject = NamesOf(root).subject;
    errorText = job.texts.Keep([&] {
      std::u16string text = VerifyText(verifytext::kRootNotTrusted);
      const size_t place = text.find(u"%s");
      if (place != std::u16string::npos) {
        text.replace(place, 2, subject);
      }
      return text;
    });
    return -3;
  }
  if (status == -2) {
    errorText = openText;
  }
  return status;
}

// The own text of a signature of the file (not a countersignature), as the page's tree reads
// it; empty when there is none.
std::u16string OwnSignatureText(VerifyJob& job) {
  std::u16string own;
  if (!job.countersignatureId.empty() ||
      job.analysis.GetCountersignedFile(u"", job.signatureIndex, own) != 0 || own.empty()) {
    return {};
  }
  return kOwnSignatureDeclaration + own;
}

// The analysis reads signature 0 of its document: for a later signature of the file it is loaded
// with that signature's own text once the signature was checked in its document, so that the
// form, signing time, certificate and stamps read and judged are the verified signature's. The
// located files stay registered, for its archive time stamps. The form code, or -1.
int ReadLaterSignatureAlone(VerifyJob& job, const std::u16string& own) {
  AnalizeSign& analysis = job.analysis;
  analysis.Clear();
  analysis.SetApp(job.app);
  analysis.m_strSignaturePath = job.signatureFilePath;
  if (analysis.SetSign(1, own) < 0) {
    return -1;
  }
  // Its internal references read again, its files as the check located them.
  analysis.ReadSignedFile();
  analysis.ClearSignedFiles();
  for (size_t i = 0; i < job.localPaths.size() && i < job.referencedNames.size(); ++i) {
    analysis.SetSignedFile(job.localPaths[i], job.referencedNames[i]);
  }
  analysis.RegisterSignedFiles();
  return analysis.GetXadesType();
}

void ClearFindings(VerifyJob& job) {
  const std::u16string date = job.result.verificationDate;
  const uint32_t flagsCopy = job.result.flagsCopy;
  job.result = VerifyResult{};
  job.result.verificationDate = date;
  job.result.flagsCopy = flagsCopy;
  job.lastError = 0;
  job.flags.store(0, std::memory_order_release);
  job.stepTrace.clear();
  job.revocationDataMissing = false;
  job.statusOpenOtherwise = false;
  job.texts = TextsInEveryLanguage{};
}

// A certificate's status left open (-2: no revocation data valid at the verification date, -3:
// no trusted chain) is remembered by its cause, for the line that names a time which settles it.
void NoteOpenStatus(VerifyJob& job, int status) {
  if (status == -2) {
    job.revocationDataMissing = true;
  } else if (status == -3) {
    job.statusOpenOtherwise = true;
  }
}

// The line naming the time at which the signature's own validation data judge it: only when the
// verdict is open for want of revocation data alone, on a signature that carries validation data
// (form bit 0x10) and a time stamp whose time is not the verification time already. The first
// stamp judged is the signature time stamp, or without one the first archive stamp.
std::u16string SettlingTimeNote(const VerifyJob& job, int form) {
  constexpr int kValidationData = 0x10;
  constexpr uint32_t kFailures = verifyflag::kSignatureInvalid | verifyflag::kSignatureUnsettled |
                                 verifyflag::kSignerInvalid | verifyflag::kAuthorityInvalid;
  const VerifyResult& result = job.result;
  if (!job.revocationDataMissing || job.statusOpenOtherwise || (form & kValidationData) == 0 ||
      job.HasFlags(kFailures) || result.stampTime.empty() || result.stampTime.front().empty() ||
      result.stampTime.front() == result.verificationDate) {
    return {};
  }
  return SettlingTimeText(result.verificationDate, result.stampTime.front());
}

// What a responder's revoked answer tells when the engine found that it stands at the
// verification time: when, before which time, and which responder said so; the plain revocation
// line when the answer's time does not read.
std::u16string FetchedRevocationText(VerifyJob& job, const std::optional<kz4::core::Revocation>& revocation,
                                     const std::u16string& date, const std::u16string& responder) {
  const std::optional<std::time_t> moment = MomentOfDateText(NarrowFromWide(date));
  if (!revocation || !revocation->at || !moment) {
    return KeptText(job, verifytext::kRevokedByOcsp);
  }
  const std::time_t revoked = *revocation->at;
  const std::time_t at = *moment;
  return job.texts.Keep([revoked, at, responder] {
    return FormatTexts(RevocationDataText(RevocationDataLine::kRevokedByFetchedAnswer),
                       {MomentText(revoked), MomentText(at), responder});
  });
}

// The line beside a valid verdict that names a revocation the engine found came only after the
// verification time (from a CRL at hand, a responder's answer or the signature's own answers);
// empty when there is none or a time does not read.
std::u16string LaterRevocationText(
    VerifyJob& job, const std::optional<std::time_t>& revokedAt, const std::u16string& date,
    RevocationDataLine line = RevocationDataLine::kRevokedAfterTime) {
  const std::optional<std::time_t> moment = MomentOfDateText(NarrowFromWide(date));
  if (!revokedAt || !moment || *revokedAt <= *moment) {
    return {};
  }
  const std::time_t revoked = *revokedAt;
  const std::time_t at = *moment;
  return job.texts.Keep([revoked, at, line] {
    return FormatTexts(RevocationDataText(line), {MomentText(revoked), MomentText(at)});
  });
}

// The later revocation a valid verdict rests beside: the engine's, or the carried answer's that
// settled it.
std::optional<std::time_t> LaterRevocationOf(const AnalizeSign& analysis, bool carried) {
  if (carried) {
    const CarriedRevocationFinding& finding = analysis.CarriedFinding();
    return finding.source == CarriedRevocationFinding::Source::Ocsp ? finding.revokedAt : std::nullopt;
  }
  return analysis.LaterRevocation() ? analysis.LaterRevocation()->at : std::nullopt;
}

// Asks the signer's responder (configured for its issuer, else the one the certificate names):
// the answer of CheckOcsp, with what a revoked one says of the revocation for the engine to
// judge at the verification time; an answer that came is recorded among what judged the
// certificate.
int AskSignerResponder(VerifyJob& job, const std::vector<uint8_t>& der,
                       std::vector<RevocationSource>& judgedBy,
                       std::optional<kz4::core::Revocation>& revocation) {
  SetStep(job, kSignerOcsp);
  std::u16string issuerSha1;
  job.result.ocspAddress.clear();
  const int ocsp = job.analysis.CheckOcsp(-1, issuerSha1, der, &job.result.ocspAddress, &revocation);
  if (ocsp == 0 || ocsp == 1) {
    judgedBy.push_back(FetchedAnswer(job.result.ocspAddress));
  }
  return ocsp;
}

// Asks the responder of the authority of time stamp `index`, as AskSignerResponder the signer's;
// outAddress gets the responder asked.
int AskAuthorityResponder(VerifyJob& job, int index, const std::vector<uint8_t>& authority,
                          std::u16string& outAddress, std::vector<RevocationSource>& judgedBy,
                          std::optional<kz4::core::Revocation>& revocation) {
  SetStep(job, kAuthorityOcsp);
  std::u16string issuerSha1;
  const int ocsp = job.analysis.CheckOcsp(index + 1, issuerSha1, authority, &outAddress, &revocation);
  if (ocsp == 0 || ocsp == 1) {
    judgedBy.push_back(FetchedAnswer(outAddress));
  }
  return ocsp;
}


// One certificate's place in the run (the signer's or a time-stamp authority's): its steps, its
// CRL question, its judgement, its responder and its text for a status left open.
struct StatusSite {
  int32_t chainStep;
  int32_t crlFetchStep;
  int32_t checkDoneStep;
  std::optional<int32_t> recordedStep;
  CrlQuestion question;
  // True when the question about the certificate's own missing list keeps the name already set
  // (the document's signer, text 53); a level above it, or any level of a countersigner or
  // authority, is named by its common name.
  bool keepsNameForOwnList;
  // A revocation a responder told goes among the result lines too.
  bool revocationLine;
  std::function<int()> judge;
  // The answer of the certificate's responder (0 good, 1 revoked, ...); judge takes it.
  std::function<int()> askResponder;
  std::function<std::u16string()> openText;
};

// The status ladder after the first verdict, one for every certificate: a status left open
// (-2) installs the CRLs the certificate names and is judged again; still open, the responder is
// asked (unless it was already) and its answer judged; still open, the user is asked for a CRL
// address. A valid verdict without carried or fetched data rests on the stores' lists; a status
// still open is explained. False when a stop was requested (the caller ends the run).
bool SettleStatus(VerifyJob& job, const std::vector<uint8_t>& der, const StatusSite& site, int& status,
                  int& ocsp, std::vector<RevocationSource>& judgedBy, std::u16string& errorText) {
  AnalizeSign& analysis = job.analysis;
  if (status == -2) {
    SetStep(job, site.crlFetchStep);
    // Once a CRL is installed the status is judged again; a failed fetch leaves it unsettled.
    if (analysis.CheckCrl(1, CertificateWithoutCrl(analysis, der)) == 0) {
      SetStep(job, site.chainStep);
      status = site.judge();
    }
  }
  if (job.StopRequested()) {
    return false;
  }
  // Still open: the responder the certificate names is asked, as the signing pages ask it,
  // before the user is asked for a list; its answer goes to the engine's judgement.
  if (status == -2 && job.useOcsp == 0) {
    ocsp = site.askResponder();
    if (ocsp == 0 || ocsp == 1) {
      status = site.judge();
    }
    if (job.StopRequested()) {
      return false;
    }
  }
  const bool answerRevoked = ocsp == 1 && analysis.JudgedRevoked();
  if (answerRevoked && site.revocationLine) {
    job.result.resultLines.push_back(errorText);
  }
  SetStep(job, site.checkDoneStep);
  if (status == -2) {
    const std::u16string keptName = job.crlQuestionName;
    // The question names the certificate whose issuer's list is missing: this one or one above.
    const std::vector<uint8_t> unlisted = CertificateWithoutCrl(analysis, der);
    if (!site.keepsNameForOwnList || unlisted != der) {
      job.crlQuestionName = CommonNameOf(unlisted);
    }
    if (!AskForCrl(job, site.question, unlisted, [&] {
          status = site.judge();
          return status;
        })) {
      return false;
    }
    job.crlQuestionName = keptName;
  }
  // A valid verdict of the engine's check rests on a CRL of the stores.
  if (judgedBy.empty() && status >= 0) {
    judgedBy.push_back(StoreLists(der));
  }
  if (site.recordedStep) {
    SetStep(job, *site.recordedStep);
  }
  if (status < 0 && !(ocsp == 1 && analysis.JudgedRevoked())) {
    status = ExplainedStatus(job, status, der, job.texts.Keep(site.openText), errorText);
  }
  NoteOpenStatus(job, status);
  return true;
}

}  // namespace

#define LOG_CERTIFICATE_OR_WORKER(word) LOG_CERTIFICATE(word)

bool VerifyCertificate(VerifyJob& job, const std::u16string& date,
                       const std::vector<uint8_t>& certificate) {
  LOG_CERTIFICATE(u"start");
  AnalizeSign& analysis = job.analysis;
  VerifyResult& result = job.result;
  std::vector<uint8_t> der = certificate;
  if (der.empty()) {
    analysis.GetCertificate(u"", der, 0);
  }
  if (const std::optional<uint32_t> kinds = CriticalExtensionKinds(der)) {
    job.criticalExtensionKinds = *kinds;
    job.criticalExtensionCount = static_cast<uint8_t>(std::popcount(*kinds & 31u));
  }

  // The signature's own validation data first: when they settle the status no server is asked.
  const std::optional<int> carried = analysis.CarriedCertificateStatus(der, date);
  std::vector<RevocationSource> judgedBy =
      carried ? CarriedSources(analysis, der) : std::vector<RevocationSource>();
  int ocsp = -1;
  std::optional<kz4::core::Revocation> revocation;
  if (job.useOcsp != 0 && !carried) {
    ocsp = AskSignerResponder(job, der, judgedBy, revocation);
    SetStep(job, kAfterOcsp);
    if (ocsp == -8) {
      job.AskPage(kAfterOcsp);
    }
  }
  SetStep(job, kOcspDone);
  STOP_CHECK(job, false);

  // A responder's answer tells the signer's revocation status only: the engine judges the path,
  // its trust, its dates and every CRL at hand, a "good" standing for the signer's CRL, a
  // "revoked" judged against the verification time (one that came later leaves it valid then).
  std::vector<uint8_t> answered = ocsp == 0 ? der : std::vector<uint8_t>();
  const auto judge = [&] {
    const int judged = analysis.VerifyCertificate(date, answered, ocsp == 1 ? revocation : std::nullopt);
    job.certificateErrorText = ocsp == 1 && analysis.JudgedRevoked()
                                   ? FetchedRevocationText(job, revocation, date, result.ocspAddress)
                                   : SignerReasonText(job, analysis);
    return judged;
  };
  SetStep(job, kSignerChain);
  int status = carried ? *carried : judge();
  if (carried) {
    job.certificateErrorText = job.texts.Keep([&] { return CarriedRevocationText(analysis, date); });
    if (job.certificateErrorText.empty()) {
      job.certificateErrorText = SignerReasonText(job, analysis);
    }
  }
  STOP_CHECK(job, false);
  StatusSite site{kSignerChain,
                  kSignerCrlFetch,
                  kSignerCrlDone,
                  kSignerStatusRecorded,
                  {kAskSignerCrlAddress, kSignerCrlAddressCancelled, kSignerCrlFetch},
                  certificate.empty(),
                  true,
                  judge,
                  [&] {
                    const int asked = AskSignerResponder(job, der, judgedBy, revocation);
                    if (asked == 0 || asked == 1) {
                      answered = asked == 0 ? der : std::vector<uint8_t>();
                    }
                    return asked;
                  },
                  [&] { return OpenRevocationText(analysis, ocsp, result.ocspAddress, date); }};
  if (!SettleStatus(job, der, site, status, ocsp, judgedBy, job.certificateErrorText)) {
    STOP_CHECK(job, false);
  }
  result.signerRevocationData = std::move(judgedBy);
  if (status >= 0) {
    result.certificateStatus.push_back(KeptText(job, verifytext::kCertificateValid));
    const std::u16string later = LaterRevocationText(job, LaterRevocationOf(analysis, carried.has_value()), date);
    if (!later.empty()) {
      result.laterRevocationNotes.push_back(later);
      result.laterRevocationOwners.push_back(VerifyResult::kSignerNote);
    }
  } else {
    job.AddFlags(status == -2 || status == -3 ? verifyflag::kSignerUnsettled
                                              : verifyflag::kSignerInvalid);
    result.certificateStatus.push_back(job.certificateErrorText);
  }
  if (status >= 0) {
    result.qualified.push_back(
        QualifiedLine(job, analysis, der, date, kz4::core::QualifiedPurpose::kSignature));
  }
  SetStep(job, kCertificateDone);
  LOG_CERTIFICATE(u"end");
  return true;
}

#undef LOG_CERTIFICATE_OR_WORKER
#define LOG_CERTIFICATE_OR_WORKER(word) LOG_WORKER(word)

namespace {

// The signature check: value and references of a signature (asking for moved referenced files)
// or a countersignature against the signature it countersigns. The policy outcome of the object
// that checked. False when it ended the run on a stop request.
bool CheckSignature(VerifyJob& job, AnalizeSign& local, int& outResult, int& outEpes) {
  AnalizeSign& analysis = job.analysis;
  if (!job.countersignatureId.empty()) {
    local.SetSign(1, job.countersignedText);
    // The engine answers 1 for a valid countersignature and 0 when its value does not verify.
    const int answer = local.VerifyCountersigned(job.countersignatureId);
    outResult = answer > 0 ? 0 : -1;
    ErrorDescription error;
    job.lastError = local.GetErrorDesc(error);
    if (outResult != 0) {
      job.signatureErrorText = job.texts.Keep([&] { return ReasonOf(job.lastError, error); });
      job.result.resultLines.push_back(job.signatureErrorText);
    }
    outEpes = local.GetEpesVerify();
    return true;
  }

  ErrorDescription error;
  outResult = analysis.VerifySignature(job.signatureIndex);
  job.lastError = analysis.GetErrorDesc(error);
  analysis.GetSignedFiles(job.localPaths, job.referencedNames);
  // The user is asked only for files that are not there, and never again for a path already
  // offered: a file that is there and does not match is a changed file, not a missing one.
  std::set<std::u16string> offered;
  while (outResult != 0 && AskForMissingFiles(job.localPaths, offered)) {
    job.AskPage(kAskReferencedFiles);
    if (Step(job) == kReferencedFilesCancelled) {
      break;
    }
    analysis.ClearSignedFiles();
    SetStep(job, kVerifiedAgain);
    for (size_t i = 0; i < job.localPaths.size() && i < job.referencedNames.size(); ++i) {
      analysis.SetSignedFile(job.localPaths[i], job.referencedNames[i]);
    }
    outResult = analysis.VerifySignature(job.signatureIndex);
    job.lastError = analysis.GetErrorDesc(error);
    analysis.GetSignedFiles(job.localPaths, job.referencedNames);
    STOP_CHECK(job, false);
  }
  if (outResult != 0) {
    const std::u16string missing =
        job.texts.Keep([&] { return MissingFilesVerdict(job.referencedNames, job.localPaths); });
    const bool unread = FailedOnUnreadFile(job.lastError, error, job.referencedNames);
    if (unread && !missing.empty()) {
      outResult = kSignedFilesMissing;
      job.result.resultLines.push_back(missing);
      job.signatureErrorText = missing;
    } else {
      // Anything else found (a change above all) makes the signature invalid whatever else
      // holds; files that are not there are named all the same, on a line of their own.
      const auto failure = [&](bool withWhy) {
        const std::u16string missingHere = MissingFilesVerdict(job.referencedNames, job.localPaths);
        const std::u16string alsoMissing = missingHere.empty() ? u"" : u"\n" + missingHere;
        const ChangedData changed = ChangedDataVerdict(job.lastError, error, job);
        if (changed.verdict.empty()) {
          return ReasonOf(job.lastError, error) + alsoMissing;
        }
        return (withWhy ? changed.line : changed.verdict) + alsoMissing;
      };
      job.result.resultLines.push_back(job.texts.Keep([&] { return failure(true); }));
      job.signatureErrorText = job.texts.Keep([&] { return failure(false); });
    }
  }
  outEpes = analysis.GetEpesVerify();
  return true;
}

// One time stamp with its authority's certificate. False when it ended the run on a stop
// request.
bool CheckTimeStamp(VerifyJob& job, int index, const std::vector<uint8_t>& authority) {
  AnalizeSign& analysis = job.analysis;
  VerifyResult& result = job.result;
  const std::u16string& date = result.verificationDate;
  const std::u16string time = analysis.GetXadesTTimeStamp(index);
  const int token = analysis.VerifyXadesT(index);
  result.stampVerdict.push_back(job.texts.Keep([token] { return StampVerdict(token); }));
  result.stampNote.push_back(job.texts.Keep([token] { return StampNote(token); }));
  // A token that does not verify, or that covers another signature's value, is an edit of the
  // signature: the verdict lines alone would leave the summary at valid. An archive stamp covers
  // the signed files too: with one of them not found its imprint cannot be checked, and the
  // signature stays unsettled rather than changed.
  const bool filesMissing =
      (job.flags.load(std::memory_order_acquire) & verifyflag::kSignatureUnsettled) != 0;
  const bool archiveOverMissingFiles = index >= 0 && filesMissing && token == kStampImprintDiffers;
  if (StampMakesSignatureInvalid(token) && !archiveOverMissingFiles) {
    job.AddFlags(verifyflag::kSignatureInvalid);
  }
  result.stampTime.push_back(time);
  const CertificateNames names = NamesOf(authority);
  result.authorityStatus.emplace_back();
  result.authoritySubject.push_back(names.subject);
  result.authorityIssuer.push_back(names.issuer);
  result.authorityValidTo.push_back(names.validTo);
  result.authorityValidFrom.push_back(names.validFrom);
  result.authorityQualified.emplace_back();
  job.crlQuestionName = CommonNameOf(authority);
  SetStep(job, kStampRead);
  STOP_CHECK(job, false);

  // The signature's own validation data first: when they settle the status no server is asked.
  const std::optional<int> carried = analysis.CarriedCertificateStatus(authority, date);
  std::vector<RevocationSource> judgedBy =
      carried ? CarriedSources(analysis, authority) : std::vector<RevocationSource>();
  std::u16string address;
  std::optional<kz4::core::Revocation> revocation;
  int ocsp = -1;
  if (job.useOcsp != 0 && !carried) {
    ocsp = AskAuthorityResponder(job, index, authority, address, judgedBy, revocation);
    SetStep(job, kAfterOcsp);
    if (ocsp == -8) {
      // The page locks the responder named in the result's OCSP address on a Yes: while this
      // question is open that is the authority's responder.
      const std::u16string signerResponder = result.ocspAddress;
      result.ocspAddress = address;
      job.AskPage(kAfterOcsp);
      result.ocspAddress = signerResponder;
    }
    SetStep(job, kAfterAuthorityOcsp);
  }
  STOP_CHECK(job, false);

  // Each stamp's authority is judged on its own: another stamp's outcome decides nothing here.
  // An answer tells its revocation status only, as for the signer; the engine judges a
  // revocation against the token's genTime (RFC 3161, section 4).
  SetStep(job, kAuthorityChain);
  bool answered = ocsp == 0;
  std::u16string errorText;
  const auto judge = [&] {
    const int judged = analysis.VerifyXadesTCertificate(date, index, authority, answered,
                                                        ocsp == 1 ? revocation : std::nullopt);
    errorText = ocsp == 1 && analysis.JudgedRevoked()
                    ? FetchedRevocationText(job, revocation, date, address)
                    : ReasonText(job, analysis);
    return judged;
  };
  int status = judge();
  if (carried) {
    errorText = job.texts.Keep([&] { return CarriedRevocationText(analysis, date); });
    if (errorText.empty()) {
      errorText = ReasonText(job, analysis);
    }
  }
  STOP_CHECK(job, false);
  StatusSite site{kAuthorityChain,
                  kAuthorityCrlFetch,
                  kAuthorityCheckDone,
                  std::nullopt,
                  {kAskAuthorityCrlAddress, kAuthorityCrlAddressCancelled, kAuthorityCrlFetch},
                  false,
                  false,
                  judge,
                  [&] {
                    const int asked = AskAuthorityResponder(job, index, authority, address, judgedBy, revocation);
                    if (asked == 0 || asked == 1) {
                      answered = asked == 0;
                    }
                    return asked;
                  },
                  [&] { return OpenRevocationText(analysis, ocsp, address, date); }};
  if (!SettleStatus(job, authority, site, status, ocsp, judgedBy, errorText)) {
    STOP_CHECK(job, false);
  }
  result.authorityRevocationData.push_back(std::move(judgedBy));
  if (status < 0) {
    job.AddFlags(status == -2 || status == -3 ? verifyflag::kAuthorityUnsettled
                                              : verifyflag::kAuthorityInvalid);
    result.authorityStatus.back() = errorText;
  } else {
    result.authorityStatus.back() = KeptText(job, verifytext::kCertificateValid);
    // A revocation after the stamp's time, not for a compromised key, leaves the stamp valid.
    const std::u16string later =
        LaterRevocationText(job, LaterRevocationOf(analysis, carried.has_value()), time,
                            RevocationDataLine::kAuthorityRevokedAfterStamp);
    if (!later.empty()) {
      result.laterRevocationNotes.push_back(later);
      result.laterRevocationOwners.push_back(static_cast<int>(result.authorityStatus.size()) - 1);
    }
    result.authorityQualified.back() = QualifiedLine(
        job, analysis, authority, date, kz4::core::QualifiedPurpose::kTimeStampAuthority);
  }
  return true;
}

// Whether the engine answers the archive-stamp index as a XAdES 1.4.1 archive stamp: one it
// does not judge, told by its unsupported-form code (not by a failed check of a token).
bool LaterFormArchiveStampAt(AnalizeSign& analysis, int index) {
  ErrorDescription error;
  return analysis.VerifyXadesT(index) == -1 &&
         analysis.GetErrorDesc(error) == KZ4ER_XADES_UNSUPPORTED_ALGORITHM;
}

// Where the policy document a signature no longer matches was read: the SPURI of the signature
// checked (its own text for a later signature of the file, else signature 0 of the analysis, which
// holds the signature or the countersignature as a document); empty for any other policy outcome.
std::u16string PolicyAddressOf(VerifyJob& job, const std::u16string& own, int epes) {
  constexpr int kPolicyDocumentChanged = 7;
  if (epes != kPolicyDocumentChanged) {
    return {};
  }
  if (own.empty()) {
    return job.analysis.GetPolicyAddress();
  }
  AnalizeSign alone(1, own);
  return alone.GetPolicyAddress();
}

}  // namespace

void MyVerify2(std::shared_ptr<VerifyJob> shared) {
  VerifyJob& job = *shared;
  // The trusted-list searches of this thread read the run's lists.
  const kz4::core::TrustedListRun::Scope lists(job.trustedLists.get());
  VerifyResult& result = job.result;
  AnalizeSign& analysis = job.analysis;
  LOG_WORKER(u"start");
  ClearFindings(job);
  result.signatureFile = job.signatureFilePath;

  analysis.Clear();
  analysis.SetApp(job.app);
  analysis.m_strSignaturePath = job.signatureFilePath;
  int form = analysis.SetSign(1, job.documentText) < 0 ? -1 : analysis.GetXadesType();
  if (form < 2) {
    // A signature the engine refuses before checking anything is told by that reason; only a
    // document without one is "not a signature document".
    job.signatureErrorText = RefusedSignatureReason(analysis);
    if (!job.signatureErrorText.empty()) {
      ErrorDescription error;
      const uint32_t code = analysis.GetErrorDesc(error);
      job.signatureErrorText = job.texts.Keep([&] { return ReasonOf(code, error); });
    }
    result.signatureForm =
        job.signatureErrorText.empty() ? KeptText(job, verifytext::kNotReadable) : u"";
    if (!job.signatureErrorText.empty()) {
      result.resultLines.push_back(job.signatureErrorText);
    }
    job.flags.store(verifyflag::kNotReadable, std::memory_order_release);
    job.SetState(kVerifyNotReadable);
    LOG_WORKER(u"end");
    return;
  }
  const std::u16string own = OwnSignatureText(job);
  result.signatureId = job.countersignatureId.empty() ? RootElementId(own) : job.countersignatureId;
  const bool laterSignature = job.signatureIndex > 0 && !own.empty();
  result.signatureForm = job.texts.Keep([form] { return SignatureFormText(form); });

  uint32_t schemaFlags = 0;
  if (laterSignature) {
    AnalizeSign alone(1, own);
    const int parsed = alone.Parse();
    result.schemaLine = job.texts.Keep([&] { return SchemaLine(parsed, schemaFlags); });
  } else {
    const int parsed = analysis.Parse();
    result.schemaLine = job.texts.Keep([&] { return SchemaLine(parsed, schemaFlags); });
  }
  job.AddFlags(schemaFlags);
  SetStep(job, kSchemaChecked);
  STOP_CHECK(job, );

  analysis.ReadSignedFileOf(job.countersignatureId.empty() ? job.signatureIndex : 0);
  AnalizeSign local;
  local.SetApp(job.app);
  local.m_strSignaturePath = job.signatureFilePath;
  int signature = -1;
  int epes = 0;
  if (!CheckSignature(job, local, signature, epes)) {
    return;
  }
  if (signature == 0) {
    const std::u16string policyAddress = PolicyAddressOf(job, laterSignature ? own : u"", epes);
    const EpesFindings policy = EpesOutcome(epes, policyAddress);
    for (size_t i = 0; i < policy.lines.size(); ++i) {
      result.resultLines.push_back(
          job.texts.Keep([epes, i, policyAddress] { return EpesOutcome(epes, policyAddress).lines.at(i); }));
    }
    // A policy document changed since the signature was made is why it is not valid.
    if ((policy.flags & verifyflag::kEpesPolicyChanged) != 0) {
      job.signatureErrorText = result.resultLines.back();
    }
    job.AddFlags(policy.flags);
  } else {
    // Files that cannot be found leave the signature unsettled: nothing says it was changed.
    job.AddFlags(signature == kSignedFilesMissing ? verifyflag::kSignatureUnsettled
                                                  : verifyflag::kSignatureInvalid);
  }
  SetStep(job, kSignatureAndPolicyDone);
  STOP_CHECK(job, );
  if (laterSignature) {
    form = ReadLaterSignatureAlone(job, own);
    result.signatureForm = form < 2 ? KeptText(job, verifytext::kNotReadable)
                                    : job.texts.Keep([form] { return SignatureFormText(form); });
  }

  SetStep(job, kCommitmentAndFiles);
  std::u16string commitmentIdentifier;
  const auto commitment = analysis.GetCommitmentType(commitmentIdentifier);
  result.commitmentType = job.texts.Keep([&] { return CommitmentText(commitment); });
  STOP_CHECK(job, );

  result.signingTime.push_back(analysis.GetSignTime());
  result.localPaths = job.localPaths;
  result.referencedNames = job.referencedNames;
  analysis.GetInternalReferences(result.internalReferences);

  std::vector<uint8_t> signer;
  analysis.GetCertificate(u"", signer, 0);
  const CertificateNames names = NamesOf(signer);
  result.signerSubject.push_back(names.subject);
  result.signerIssuer.push_back(names.issuer);
  result.signerValidTo.push_back(names.validTo);
  result.signerValidFrom.push_back(names.validFrom);

  if (!VerifyCertificate(job, result.verificationDate, {})) {
    return;
  }
  STOP_CHECK(job, );

  SetStep(job, kBeforeStamps);
  job.crlQuestionName.clear();
  // The analysis object's form code is the engine's plus 2: 4 is XAdES-T, with or without X-L
  // data (+16) and an archive stamp (+256).
  constexpr int kSignatureTimeStamp = 0x4;
  constexpr int kArchiveTimeStamp = 0x100;
  int index = 0;
  if ((form & (kSignatureTimeStamp | kArchiveTimeStamp)) != 0) {
    SetStep(job, kStampRead);
    if ((form & kSignatureTimeStamp) != 0) {
      result.timeStampFlag = 1;
      index = -1;
    }
    for (;; ++index) {
      const std::vector<uint8_t> authority = analysis.ReadXadesTCertificate(index);
      if (authority.empty()) {
        break;
      }
      if (!CheckTimeStamp(job, index, authority)) {
        return;
      }
    }
  }
  // The engine numbers the XAdES 1.3.2 archive stamps first, wherever XAdES 1.4.1 ones stand
  // between them, and answers the index past them as not judged when the signature holds a 1.4.1
  // archive stamp (the form code does not count those). The result says so; no verdict changes.
  if (index >= 0 && LaterFormArchiveStampAt(analysis, index)) {
    result.laterFormStampNote = job.texts.Keep([] { return LaterFormArchiveStampText(); });
  }
  // Values added after the newest archive stamp are read with the others, but that stamp does
  // not protect them: the result says so, whatever the other verdicts.
  if ((form & kArchiveTimeStamp) != 0 && analysis.CountValuesAfterArchiveStamp() > 0) {
    result.validationDataNote = job.texts.Keep([] { return ValuesAfterArchiveStampText(); });
  }
  result.settlingTimeNote = job.texts.Keep([&] { return SettlingTimeNote(job, form); });
  job.SetState(kVerifyFinished);
  LOG_WORKER(u"end");
}
