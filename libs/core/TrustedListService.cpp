#include "TrustedListService.h"

#include <vector>

namespace kz4::core {
namespace {

constexpr std::string_view kStatusPrefix = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/";
constexpr char kQualifiedCaType[] = "http://uri.etsi.org/TrstSvc/Svctype/CA/QC";
constexpr char kCaType[] = "http://uri.etsi.org/TrstSvc/Svctype/CA/PKC";
constexpr char kGranted[] = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/granted";

// The status as the list names it, short when it has the status prefix ("withdrawn").
std::string StatusName(const std::string& status) {
  if (status.empty()) {
    return "unknown";
  }
  return status.starts_with(kStatusPrefix) ? status.substr(kStatusPrefix.size()) : status;
}

bool SameStatement(const ServiceInstance& a, const ServiceInstance& b) {
  return a.type == b.type && a.status == b.status &&
         a.additionalInformation == b.additionalInformation &&
         a.qualifications == b.qualifications;
}

// The instances that may be in force at the time: the current one from its start on, and the
// history instances starting at or before it (none may start after the current one); of those,
// the ones with the latest start at or before the time.
std::vector<const ServiceInstance*> InForce(const std::vector<ServiceInstance>& instances,
                                            std::time_t at) {
  const ServiceInstance& current = instances.front();
  std::vector<const ServiceInstance*> latest;
  for (const ServiceInstance& instance : instances) {
    if (*instance.start > at || *instance.start > *current.start) {
      continue;
    }
    if (!latest.empty() && *instance.start < *latest.front()->start) {
      continue;
    }
    if (!latest.empty() && *instance.start > *latest.front()->start) {
      latest.clear();
    }
    latest.push_back(&instance);
  }
  return latest;
}

ServiceVerdict NotGranted(std::string why) {
  ServiceVerdict verdict;
  verdict.why = std::move(why);
  return verdict;
}

ServiceVerdict Judge(const ListedService& service, std::time_t at) {
  if (service.instances.empty()) {
    return NotGranted("the certificate stands in no service");
  }
  for (const ServiceInstance& instance : service.instances) {
    if (!instance.start) {
      return NotGranted("unreadable status starting time " + instance.since);
    }
  }
  const std::vector<const ServiceInstance*> candidates = InForce(service.instances, at);
  if (candidates.empty()) {
    return NotGranted("no status of the service was in force at the time");
  }
  // Statuses with one starting time are read in no order: they must say the same thing.
  for (const ServiceInstance* other : candidates) {
    if (!SameStatement(*candidates.front(), *other)) {
      return NotGranted("two statuses of the service start at " + candidates.front()->since +
                  " and say different things");
    }
  }
  const ServiceInstance& instance = *candidates.front();
  if (instance.type != kQualifiedCaType && instance.type != kCaType) {
    // A type written with blanks around it, or of another list version, is no CA service either.
    ServiceVerdict nothing;
    nothing.standing = ServiceStanding::kIssuesNothing;
    return nothing;
  }
  ServiceVerdict verdict;
  verdict.inForce = instance;
  if (instance.status != kGranted) {
    verdict.why = "service status " + StatusName(instance.status) + " since " + instance.since;
    return verdict;
  }
  verdict.standing =
      instance.type == kQualifiedCaType ? ServiceStanding::kQualifiedCa : ServiceStanding::kCa;
  return verdict;
}

}  // namespace

bool StandsBetter(ServiceStanding standing, ServiceStanding than) {
  const auto rank = [](ServiceStanding of) {
    switch (of) {
      case ServiceStanding::kQualifiedCa:
        return 2;
      case ServiceStanding::kCa:
        return 1;
      default:
        return 0;
    }
  };
  return rank(standing) > rank(than);
}

ServiceVerdict JudgeListedService(const ListedService& service, std::time_t at) {
  return Judge(service, at);
}

}  // namespace kz4::core
