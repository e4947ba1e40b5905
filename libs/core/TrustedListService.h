// What a trusted list says of the service a listed certificate stands in, at the time judged:
// the service's type and its status then, from its current information and its history.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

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
};

// Whether a service of standing `than` is outranked by one of `standing`: a granted qualified CA
// service over a granted CA one, over one not granted.
bool StandsBetter(ServiceStanding standing, ServiceStanding than);

// The service of the list text whose digital identity holds the certificate element at
// `certificateAt`, judged at `at`.
ServiceVerdict JudgeListedService(std::string_view list, size_t certificateAt, std::time_t at);

}  // namespace kz4::core
