// The analysis object's status check of the signer's certificate: from the signature's own
// validation data when they settle it at the verification date, else through the engine. The
// authorities' certificates are judged from those data the same way (AnalizeSignStamps.cpp).
#include <algorithm>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "CertificateCheckFlags.h"
#include "AnalizeSign.h"
#include "AnalizeSignLog.h"
#include "CertificateStatus.h"
#include "KZ4Certificate.h"
#include "KZ4XAdES.h"
#include "KorvandelApp.h"
#include "MomentTexts.h"
#include "TextConversions.h"
#include "status/RevocationTimes.h"
#include "TrustedListModes.h"
#include "status/CarriedStatus.h"
#include "status/CarriedValueFacts.h"

namespace {

constexpr uint32_t kValid = 0x20000000;
constexpr uint32_t kValidQualified = 0xA0000010;
constexpr uint32_t kNoValidCrl = 0xA000000F;
constexpr uint32_t kPathRefused = 0xA0000009;
constexpr uint32_t kRevoked = 0xA000000C;
constexpr int kFormOffset = 2;
constexpr int kValidationDataForm = 16;
constexpr int32_t kFirstSignerBuffer = 1000;

// Offline answers.
constexpr int kOfflineValid = kz4::xades::status::kCarriedNotListed;
constexpr int kOfflineOnHold = kz4::xades::status::kCarriedOnHold;
constexpr int kOfflineRevoked = kz4::xades::status::kCarriedRevoked;

std::vector<std::vector<unsigned char>> DerList(const std::vector<ValidationDataItem>& items) {
  std::vector<std::vector<unsigned char>> ders;
  ders.reserve(items.size());
  for (const ValidationDataItem& item : items) {
    ders.push_back(item.der);
  }
  return ders;
}

}  // namespace

int AnalizeSign::TrustedListSource() const {
  if (m_pApp == nullptr) {
    return kCarriedListMode;
  }
  const std::lock_guard<std::mutex> lists(m_pApp->m_serverListsLock);
  return m_pApp->m_nTslMode;
}

int AnalizeSign::VerifyCertificate(const std::u16string& date, const std::vector<uint8_t>& answered,
                                   const std::optional<kz4::core::Revocation>& revoked) {
  LogAnalizeStart(u"VerifyCertificate", u"1.371", date);
  m_refusedIssuer.clear();
  m_laterRevocation.reset();
  m_judgedRevoked = false;
  m_refusal = {};
  m_withoutCrl.clear();
  const TrustedListModes modes = ModesOfTrustedListSource(TrustedListSource());
  const std::string narrowDate = NarrowFromWide(date);

  if (m_pXades) {
    std::vector<uint8_t> signer(kFirstSignerBuffer);
    int32_t length = m_pXades->GetCertificate(signer.data(), kFirstSignerBuffer);
    if (length > kFirstSignerBuffer) {
      signer.resize(static_cast<size_t>(length));
      length = m_pXades->GetCertificate(signer.data(), length);
    }
    if (length > 0 && static_cast<size_t>(length) <= signer.size()) {
      signer.resize(static_cast<size_t>(length));
      if (const std::optional<int> carried = CarriedCertificateStatus(signer, date)) {
        LogAnalizeEnd(u"VerifyCertificate", *carried < 0 ? u"1.399" : u"1.395", LogNumber(*carried));
        return *carried;
      }
    }
  }

  EngineRefusal refused;
  uint32_t code =
      EngineCertificateCode(narrowDate, modes.firstCheckMode, refused, answered, revoked);
  const std::optional<kz4::core::Revocation> later = m_laterRevocation;
  if (modes.retryInLighterMode && code != kValid && code != kValidQualified &&
      code != kNoValidCrl) {
    // A trusted list that cannot be had (no network) fails the first call; when the second
    // finds the chain and lacks only a revocation list, the status waits for that list, which
    // the user is asked for, instead of being judged not valid. A chain the second finds and
    // X.509 refuses (an issuer that may not issue) is not valid, whatever the list said.
    EngineRefusal secondRefused;
    const uint32_t second =
        EngineCertificateCode(narrowDate, kLighterCheckMode, secondRefused, answered, revoked);
    if (second == kValid || second == kValidQualified || second == kNoValidCrl ||
        second == kPathRefused) {
      code = second;
      refused = std::move(secondRefused);
    }
  }
  if (!modes.retryInLighterMode && (code == kValid || code == kValidQualified)) {
    code = UpperLevelsCode(narrowDate, code, refused, answered, revoked);
  }
  // The later revocation the signer's own level found, told only beside a valid verdict.
  m_laterRevocation = code == kValid || code == kValidQualified ? later : std::nullopt;
  m_judgedRevoked = code == kRevoked;
  if (code == kNoValidCrl) {
    m_withoutCrl = refused.withoutCrl;
  }
  if (code == kPathRefused) {
    m_refusedIssuer = refused.issuer;
    m_refusal = std::move(refused);
  }
  const int answer = CertificateStatusAnswer(code);
  LogAnalizeEnd(u"VerifyCertificate", u"1.431", LogNumber(answer));
  return answer;
}

uint32_t AnalizeSign::UpperLevelsCode(const std::string& date, uint32_t signerCode,
                                      EngineRefusal& outRefusal,
                                      const std::vector<uint8_t>& answered,
                                      const std::optional<kz4::core::Revocation>& revoked) {
  // The check of the signer's level leaves its issuers' own revocation aside: every level is
  // judged again as the engine's check with flags 0 judges it (and the responders of the levels
  // above are asked when the signer's was), so that a CA its issuer revoked makes the signer not
  // valid, and a level above with neither a list nor an answer for the time leaves it open.
  EngineRefusal refused;
  const uint32_t code = EngineCertificateCode(date, kz4::core::kCheckEveryLevel, refused, answered, revoked);
  if (code == kValid || code == kValidQualified) {
    return signerCode;
  }
  outRefusal = std::move(refused);
  return code;
}

uint32_t AnalizeSign::EngineCertificateCode(const std::string& date, int checkMode,
                                            EngineRefusal& outRefusal,
                                            const std::vector<uint8_t>& answered,
                                            const std::optional<kz4::core::Revocation>& revoked) {
  outRefusal = {};
  m_laterRevocation.reset();
  if (m_engineCheck) {
    return m_engineCheck(date, checkMode);
  }
  if (!m_pXades) {
    return 0;
  }
  int32_t levels = 0;
  if (answered.empty() && !revoked) {
    m_pXades->VerifyCertificate(0, date.c_str(), 0, 0, checkMode, &levels);
  } else {
    // The responder's answer stands for the signer's CRL alone (a revocation as the engine
    // judges it at the date); the levels above it are asked of their own responders where the
    // mode judges them.
    const bool upperLevelsJudged = (checkMode & kz4::core::kCheckIssuerLevelOnly) == 0;
    std::vector<std::vector<unsigned char>> good;
    if (!answered.empty()) {
      good.emplace_back(answered.begin(), answered.end());
    }
    m_pXades->VerifyAnsweredCertificate(0, date.c_str(), upperLevelsJudged, checkMode, good,
                                        &levels, revoked);
  }
  outRefusal = {m_pXades->RefusedIssuer(), m_pXades->RefusedPath(), m_pXades->CertificateWithoutCrl()};
  m_laterRevocation = m_pXades->LaterRevocation();
  return m_pXades->GetLastError();
}

std::optional<int> AnalizeSign::CarriedCertificateStatus(const std::vector<uint8_t>& certificate,
                                                         const std::u16string& date) {
  return StatusFromValidationData(certificate, NarrowFromWide(date),
                                  kz4::core::QualifiedPurpose::kSignature);
}

kz4::core::QualifiedVerdict AnalizeSign::JudgeQualified(const std::vector<uint8_t>& certificate,
                                                        const std::u16string& date,
                                                        kz4::core::QualifiedPurpose purpose) const {
  const std::optional<std::time_t> moment = MomentOfDateText(NarrowFromWide(date));
  KZ4Certificate held(certificate.data(), static_cast<uint32_t>(certificate.size()));
  return held.JudgeQualified(ModesOfTrustedListSource(TrustedListSource()).qualifiedMode,
                             moment.value_or(std::time(nullptr)), purpose);
}

std::optional<int> AnalizeSign::StatusFromValidationData(const std::vector<uint8_t>& certificate,
                                                         const std::string& date,
                                                         kz4::core::QualifiedPurpose purpose) {
  m_carriedFinding = {};
  const int form = GetXadesType();
  const std::optional<std::time_t> moment = MomentOfDateText(date);
  if (!m_pXades || form < kValidationDataForm || ((form - kFormOffset) & kValidationDataForm) == 0 || !moment) {
    return std::nullopt;
  }
  // The data are judged at the verification date: lists that have expired since still tell the
  // status at a date they were current.
  const int offline = VerifyCertificateOffline(m_pXades.get(), certificate, *moment);
  if (offline != kOfflineValid && offline != kOfflineOnHold && offline != kOfflineRevoked) {
    return std::nullopt;
  }
  // The validation data settle the status only when their issuer is anchored in the "Root" store
  // or the carried CA certificates, and a valid verdict only for a certificate within its
  // validity period at the verification date.
  const std::vector<std::vector<unsigned char>> carried = DerList(m_certificates);
  const std::vector<unsigned char> issuer = kz4::xades::status::CarriedIssuerOf(certificate, carried, *moment);
  if (issuer.empty() || !kz4::xades::status::CarriedIssuerAnchored(issuer, carried, *moment)) {
    return std::nullopt;
  }
  if (offline != kOfflineValid) {
    return -1;
  }
  // The carried data settle the signer only when they clear every level above it too; a level
  // they revoke or leave open goes to the check of every level, as when nothing is carried.
  if (!kz4::xades::status::CarriedUpperLevelsCleared(issuer, carried, DerList(m_crls), DerList(m_ocsps),
                                                     CarriedAnswersFor(), *moment)) {
    return std::nullopt;
  }
  if (!kz4::xades::status::WithinValidityAt(certificate, *moment)) {
    return std::nullopt;
  }
  return JudgeQualified(certificate, WideFromNarrow(date), purpose).qualified ? 1 : 0;
}

int AnalizeSign::VerifyCertificateOffline(KZ4XAdES* engine, const std::vector<uint8_t>& certificateDer) {
  return VerifyCertificateOffline(engine, certificateDer, std::time(nullptr));
}

int AnalizeSign::VerifyCertificateOffline(KZ4XAdES* engine, const std::vector<uint8_t>& certificateDer,
                                          std::time_t moment) {
  LogAnalizeStart(u"VerifyCertificateOffline", u"1.441");
  m_carriedFinding = {};
  int answer = 0;
  if (engine == nullptr) {
    answer = -1;
  } else if (moment == static_cast<std::time_t>(-1)) {
    answer = -2;
  } else if (certificateDer.empty() || !kz4::xades::status::ReadCertificateValidity(certificateDer)) {
    answer = -3;
  } else {
    GetCertificates();
    GetCRLs();
    GetOCSPs();
    OrderCertificates({});
    OrderCRLs({});
    OrderOCSPs({});
    if (m_certificates.empty()) {
      answer = -4;
    } else {
      answer = CarriedVerdict(certificateDer, moment);
    }
  }
  LogAnalizeEnd(u"VerifyCertificateOffline", u"1.479", LogNumber(answer));
  return answer;
}

std::function<std::vector<size_t>(const std::vector<unsigned char>&, const std::vector<unsigned char>&)>
AnalizeSign::CarriedAnswersFor() {
  return [this](const std::vector<unsigned char>& certificate, const std::vector<unsigned char>& issuer) {
    return OcspAnswersFor(certificate, issuer);
  };
}

int AnalizeSign::CarriedVerdict(const std::vector<uint8_t>& certificateDer, std::time_t moment) {
  using kz4::xades::status::CarriedJudgement;
  // Every answer about the certificate from the issuer that signed it, as the signing pages judge
  // each; a revocation one tells is not undone by a list or another answer.
  const CarriedJudgement judged = kz4::xades::status::JudgeFromCarriedData(
      certificateDer, DerList(m_certificates), DerList(m_crls), DerList(m_ocsps),
      CarriedAnswersFor(), moment);
  if (judged.verdict == kz4::xades::status::kCarriedNoIssuer) {
    return judged.verdict;
  }
  if (judged.source == CarriedJudgement::Source::kCrl) {
    m_carriedFinding.source = CarriedRevocationFinding::Source::Crl;
    m_carriedFinding.value = judged.value;
    return judged.verdict;
  }
  if (judged.source == CarriedJudgement::Source::kNone) {
    // The lists placed at the certificate that ended too early, to be named.
    const auto placed =
        std::find_if(m_certificates.begin(), m_certificates.end(),
                     [&](const ValidationDataItem& item) { return item.der == certificateDer; });
    if (placed != m_certificates.end()) {
      m_carriedFinding.endedCrls = EndedCrls(static_cast<size_t>(placed - m_certificates.begin()), moment);
    }
    NoteUnsettlingAnswers(certificateDer, judged.issuer);
    return 0;
  }
  m_carriedFinding.source = CarriedRevocationFinding::Source::Ocsp;
  m_carriedFinding.value = judged.value;
  m_carriedFinding.revokedAt = judged.revokedAt;
  return judged.verdict == kOfflineRevoked ? kOfflineRevoked : kOfflineValid;
}

std::vector<size_t> AnalizeSign::EndedCrls(size_t position, std::time_t moment) const {
  std::vector<size_t> ended;
  for (size_t k = 0; k < m_crls.size(); ++k) {
    const std::optional<RevocationWindow> window =
        m_crls[k].kind == static_cast<int32_t>(position) ? CrlWindow(m_crls[k].der) : std::nullopt;
    if (window && !window->SpeaksFor(moment)) {
      ended.push_back(k);
    }
  }
  return ended;
}
