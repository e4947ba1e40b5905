// What a trusted list says of the service a listed certificate stands in, at the time judged:
// the service's type and its status then, from its current information and its history, and the
// extensions of the status then in force.
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "TrustedListContent.h"

namespace kz4::core {

enum class ServiceStanding {
  kQualifiedCa,   // a CA issuing qualified certificates, granted at the time
  kCa,            // a CA issuing certificates that are not qualified, granted at the time
  kIssuesNothing, // a service that issues no certificates (time stamps, OCSP, ...)
  kNotGranted,    // a CA service withdrawn (or without any status) at the time
};

struct ServiceVerdict {
  ServiceStanding standing = ServiceStanding::kNotGranted;
  std::string why;  // for kNotGranted: the status and since when, or that none was in force
  // The status in force at the time (its qualifiers and additional information), when one was.
  std::optional<ServiceInstance> inForce;
  // The list's next update, as its reader gave it (empty text: a closed list).
  std::string listNextUpdateText;
  std::optional<std::time_t> listNextUpdate;
};

// Whether a service of standing `than` is outranked by one of `standing`: a granted qualified CA
// service over a granted CA one, over one not granted.
bool StandsBetter(ServiceStanding standing, ServiceStanding than);

// The service judged at `at`. Type and status URIs are compared exactly, as written: a status of
// the lists written before 2016 ("undersupervision", "accredited") grants nothing. Two statuses
// starting at the same time that say different things leave the service not granted then.
ServiceVerdict JudgeListedService(const ListedService& service, std::time_t at);

}  // namespace kz4::core
