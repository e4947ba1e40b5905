/*
 * Decides whether a certificate is qualified by passing it through a chain of refusals, the first
 * of which names the reason. DecideQualified judges the list and the issuer's service;
 * ForSignature then weighs the certificate's own statements against the service's qualifiers.
 * Which qualifiers apply comes from evaluating their criteria in three values, so that a criterion
 * nobody could judge stays visible as doubt. Doubt works against the certificate: qualifiers that
 * help it must apply surely, those that harm it need only perhaps apply.
 */
#include "QualifiedJudgement.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QcStatements.h"

namespace kz4::core {
namespace {

constexpr std::string_view kQualifierPrefix = "http://uri.etsi.org/TrstSvc/TrustedList/SvcInfoExt/";

// Whether a criteria list matches the certificate: yes, no, or not known (a criterion this reader
// does not evaluate, or one outside the schema).
enum class Match { kNo, kYes, kOpen };

struct Facts {
  uint32_t keyUsage;
  std::vector<std::string> policies;
};

// Compares each named bit with the value wanted. With only digitalSignature set (0x80),
// {"nonRepudiation", true} tests 0x80 & 0x40 = 0 and gives kNo, while {"nonRepudiation", false}
// gives kYes. A name outside the table answers kOpen at once, whatever the other bits gave. An
// empty set matches.
Match KeyUsageMatch(const std::vector<std::pair<std::string, bool>>& bits, uint32_t keyUsage) {
  static const std::pair<const char*, uint32_t> kBits[] = {
      {"digitalSignature", KU_DIGITAL_SIGNATURE}, {"nonRepudiation", KU_NON_REPUDIATION},
      {"contentCommitment", KU_NON_REPUDIATION},  {"keyEncipherment", KU_KEY_ENCIPHERMENT},
      {"dataEncipherment", KU_DATA_ENCIPHERMENT}, {"keyAgreement", KU_KEY_AGREEMENT},
      {"keyCertSign", KU_KEY_CERT_SIGN},          {"crlSign", KU_CRL_SIGN},
      {"encipherOnly", KU_ENCIPHER_ONLY},         {"decipherOnly", KU_DECIPHER_ONLY}};
  Match match = Match::kYes;
  for (const std::pair<std::string, bool>& wantedBit : bits) {
    const std::string& name = wantedBit.first;
    const bool wanted = wantedBit.second;
    const auto known = std::find_if(std::begin(kBits), std::end(kBits),
                                    [&name](const auto& bit) { return name == bit.first; });
    if (known == std::end(kBits)) {
      return Match::kOpen;
    }
    if (((keyUsage & known->second) != 0) != wanted) {
      match = Match::kNo;
    }
  }
  return match;
}

// Turns each key-usage set, policy set and nested list into one Match, then combines them by
// `assert`. The recursion lets a nested list that is open pass its doubt upwards as one item.
Match Evaluate(const QualificationCriteria& criteria, const Facts& facts) {
  std::vector<Match> items;
  for (const auto& bits : criteria.keyUsages) {
    items.push_back(KeyUsageMatch(bits, facts.keyUsage));
  }
  for (const auto& set : criteria.policySets) {
    const bool all = std::all_of(set.begin(), set.end(), [&](const std::string& oid) {
      return std::find(facts.policies.begin(), facts.policies.end(), oid) != facts.policies.end();
    });
    items.push_back(all ? Match::kYes : Match::kNo);
  }
  for (const QualificationCriteria& nested : criteria.nested) {
    items.push_back(Evaluate(nested, facts));
  }
  // With a value outside the schema even a certain item proves nothing, so this comes before any
  // combining.
  if (criteria.unreadable) {
    return Match::kOpen;
  }
  if (criteria.unevaluated) {
    items.push_back(Match::kOpen);
  }
  const auto any = [&](Match m) { return std::find(items.begin(), items.end(), m) != items.end(); };
  // A single item that settles the outcome wins over open ones; otherwise one open item keeps the
  // whole open. Under "all", {kNo, kOpen} gives kNo but {kYes, kOpen} gives kOpen. Without items,
  // "all" matches and "atLeastOne" does not.
  if (criteria.assert == "all") {
    return any(Match::kNo) ? Match::kNo : any(Match::kOpen) ? Match::kOpen : Match::kYes;
  }
  if (criteria.assert == "atLeastOne") {
    return any(Match::kYes) ? Match::kYes : any(Match::kOpen) ? Match::kOpen : Match::kNo;
  }
  // What remains is "none", since ReadCriteria marks other words unreadable: one match refuses,
  // and no match at all accepts.
  return any(Match::kYes) ? Match::kNo : any(Match::kOpen) ? Match::kOpen : Match::kYes;
}

// The qualifiers of the status in force that apply to the certificate: surely (`sure`) or
// perhaps (their criteria could not be judged).
struct Applying {
  std::vector<std::string> sure;
  std::vector<std::string> perhaps;
  bool Sure(std::string_view name) const { return Has(sure, name); }
  // Includes the sure ones, so a caller testing for harm needs this one call.
  bool Perhaps(std::string_view name) const { return Sure(name) || Has(perhaps, name); }
  static bool Has(const std::vector<std::string>& list, std::string_view name) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& uri) {
      // Equal total length with both prefix and suffix in place means the URI is exactly prefix
      // plus name, without building that string.
      return uri.size() == kQualifierPrefix.size() + name.size() && uri.starts_with(kQualifierPrefix) &&
             uri.ends_with(name);
    });
  }
};

Applying ApplyingQualifiers(const X509* certificate, const ServiceInstance& instance) {
  const uint32_t keyUsage = X509_get_key_usage(const_cast<X509*>(certificate));
  // OpenSSL reports UINT32_MAX when the certificate has no key-usage extension. Taken as it is,
  // that would set every bit; as 0 it sets none.
  const Facts facts{keyUsage == UINT32_MAX ? 0 : keyUsage, CertificatePolicyOids(certificate)};
  Applying applying;
  for (const Qualification& qualification : instance.qualifications) {
    const Match match = Evaluate(qualification.criteria, facts);
    std::vector<std::string>& into = match == Match::kYes ? applying.sure : applying.perhaps;
    if (match != Match::kNo) {
      into.insert(into.end(), qualification.qualifiers.begin(), qualification.qualifiers.end());
    }
  }
  return applying;
}

QualifiedVerdict No(QualifiedReason reason, std::string why) {
  return {false, reason, std::move(why)};
}

// A list past its next update (or closed, without one) qualifies nothing.
bool ListInDate(const ServiceVerdict& service, std::time_t now) {
  // The comparison is strict: at the very second of the next update the list is already out of
  // date.
  return service.listNextUpdate && *service.listNextUpdate > now;
}

// The service's additional information restricts it to some uses; none: every use.
bool ServiceForSignatures(const ServiceInstance& instance) {
  const auto has = [&](const char* use) {
    return std::find(instance.additionalInformation.begin(), instance.additionalInformation.end(),
                     std::string(kQualifierPrefix) + use) != instance.additionalInformation.end();
  };
  // Only these three uses restrict. A service naming both ForeSeals and ForeSignatures still
  // serves signatures.
  const bool restricted = has("ForeSignatures") || has("ForeSeals") || has("ForWebSiteAuthentication");
  return !restricted || has("ForeSignatures");
}

QualifiedVerdict ForSignature(const X509* certificate, const ServiceInstance& instance) {
  const QcStatements statements = ReadQcStatements(certificate);
  if (!statements.readable) {
    return No(QualifiedReason::kUnreadableStatements, "the certificate's QC statements cannot be read");
  }
  const Applying applying = ApplyingQualifiers(certificate, instance);
  if (applying.Perhaps("NotQualified")) {
    return No(QualifiedReason::kListSaysNotQualified, "the service's qualifier NotQualified applies");
  }
  // A sure QCStatement replaces the certificate's missing declaration; one that only perhaps
  // applies does not.
  if (!statements.compliance && !applying.Sure("QCStatement")) {
    return No(QualifiedReason::kNoQcCompliance, "the certificate declares no QcCompliance");
  }
  // The list's type qualifiers stand over the certificate's QcType.
  const bool listSignature = applying.Sure("QCForESig");
  // A sure QCForESig outweighs the seal and website qualifiers and, further down, a QcType that is
  // not esign.
  if (!listSignature && (applying.Perhaps("QCForESeal") || applying.Perhaps("QCForWSA"))) {
    return No(QualifiedReason::kNotForSignatures, "the service qualifies it for seals or websites");
  }
  // Holds for an empty list too, so a certificate without QcType passes as one for signatures. One
  // that declares esign together with another type does not.
  const bool ownSignature =
      std::all_of(statements.types.begin(), statements.types.end(),
                  [](const std::string& type) { return type == kQcTypeESignOid; });
  if (!listSignature && !ownSignature) {
    return No(QualifiedReason::kNotForSignatures, "the certificate's QcType is not esign");
  }
  if (!ServiceForSignatures(instance)) {
    return No(QualifiedReason::kNotForSignatures, "the service is not for electronic signatures");
  }
  return {true, QualifiedReason::kQualified, ""};
}

}  // namespace

QualifiedVerdict DecideQualified(const X509* certificate, const ServiceVerdict& service,
                                 ServiceSource source, std::time_t now, QualifiedPurpose purpose) {
  if (certificate == nullptr) {
    return No(QualifiedReason::kNoCertificate, "no certificate");
  }
  // Carried CA certificates have no next update and would fail ListInDate, hence the test of the
  // source. The date comes before the standing because an outdated list cannot vouch for either
  // answer.
  if (source == ServiceSource::kTrustedList && !ListInDate(service, now)) {
    return No(QualifiedReason::kListPastNextUpdate,
              service.listNextUpdateText.empty()
                  ? "the trusted list names no next update"
                  : "the trusted list's next update " + service.listNextUpdateText + " has passed");
  }
  if (service.standing == ServiceStanding::kNotGranted) {
    return No(QualifiedReason::kServiceNotGranted, service.why);
  }
  if (service.standing != ServiceStanding::kQualifiedCa) {
    return No(QualifiedReason::kNoQualifiedIssuer, service.why.empty()
                                                       ? "the issuer stands in no qualified CA service"
                                                       : service.why);
  }
  // An authority needs only the granted service; its QC statements and the qualifiers are not
  // consulted.
  if (purpose == QualifiedPurpose::kTimeStampAuthority) {
    return {true, QualifiedReason::kQualified, ""};
  }
  // Without an instance in force, an empty one brings no qualifiers and no restriction, so the
  // certificate must declare QcCompliance itself.
  return ForSignature(certificate, service.inForce.value_or(ServiceInstance{}));
}

}  // namespace kz4::core
