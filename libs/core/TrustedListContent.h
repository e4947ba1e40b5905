// What a trusted list (ETSI TS 119 612) holds, as TrustedListReader reads it: its next update and,
// per service, the certificates of its digital identity and its statuses (current information
// first, then its history) with the extensions each status carries. URIs and times are kept as
// written: no blank is trimmed, so "granted" with a line break around it is not "granted".
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace kz4::core {

// A criteria list of a qualification (ecc:CriteriaList): the certificate matches per `assert`
// ("all", "atLeastOne", "none") over its key-usage sets, policy sets and nested lists. A criterion
// the reader does not evaluate (otherCriteriaList, an unknown element) leaves the match open.
struct QualificationCriteria {
  std::string assert;
  // Each set: bits named with the value they must have ("nonRepudiation", true).
  std::vector<std::vector<std::pair<std::string, bool>>> keyUsages;
  // Each set: policy identifiers (dotted OIDs) the certificate must all hold.
  std::vector<std::vector<std::string>> policySets;
  std::vector<QualificationCriteria> nested;
  bool unevaluated = false;
  bool unreadable = false;  // an attribute or value outside the schema (a bad assert, a bit value)
  bool operator==(const QualificationCriteria&) const = default;
};

// One ecc:QualificationElement: qualifier URIs and the criteria saying whom they apply to.
struct Qualification {
  std::vector<std::string> qualifiers;
  QualificationCriteria criteria;
  bool operator==(const Qualification&) const = default;
};

// One status of a service: its current information or one instance of its history.
struct ServiceInstance {
  std::string type;    // ServiceTypeIdentifier as written
  std::string status;  // ServiceStatus as written
  std::string since;   // StatusStartingTime as written
  std::optional<std::time_t> start;
  std::vector<std::string> additionalInformation;  // AdditionalServiceInformation/URI values
  std::vector<Qualification> qualifications;
};

struct ListedService {
  std::vector<std::string> certificates;  // DigitalId/X509Certificate texts (base64 as written)
  std::vector<ServiceInstance> instances;  // the current information first
};

struct TrustedListContent {
  std::string nextUpdateText;  // NextUpdate/dateTime as written; empty when the list is closed
  std::optional<std::time_t> nextUpdate;
  std::vector<ListedService> services;
};

}  // namespace kz4::core
