#include "TrustedListService.h"

#include <array>
#include <cstdio>
#include <optional>
#include <vector>

namespace kz4::core {
namespace {

constexpr std::string_view kServiceOpen = "<tsl:TSPService>";
constexpr std::string_view kServiceClose = "</tsl:TSPService>";
constexpr std::string_view kHistoryOpen = "<tsl:ServiceHistoryInstance>";
constexpr std::string_view kHistoryClose = "</tsl:ServiceHistoryInstance>";
constexpr std::string_view kTypePrefix = "http://uri.etsi.org/TrstSvc/Svctype/";
constexpr std::string_view kStatusPrefix = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/";
// Statuses under which a CA's certificates are trusted: the current one and those of lists
// made before 2016.
constexpr std::array<std::string_view, 3> kGranted = {"granted", "undersupervision",
                                                      "accredited"};

// One status of a service: its current information or one instance of its history.
struct Instance {
  std::string type;    // after kTypePrefix ("CA/QC")
  std::string status;  // after kStatusPrefix ("granted")
  std::string since;   // StatusStartingTime as written
  std::optional<std::time_t> start;
};

std::string ElementText(std::string_view part, std::string_view name) {
  const std::string open = "<tsl:" + std::string(name) + ">";
  const std::string close = "</tsl:" + std::string(name) + ">";
  const size_t from = part.find(open);
  const size_t to = from == std::string_view::npos ? from : part.find(close, from);
  if (to == std::string_view::npos) {
    return {};
  }
  return std::string(part.substr(from + open.size(), to - from - open.size()));
}

std::string After(const std::string& text, std::string_view prefix) {
  return text.starts_with(prefix) ? text.substr(prefix.size()) : std::string();
}

// An xsd:dateTime as the lists' schema writes it: "YYYY-MM-DDThh:mm:ss", a fraction of a second
// (not counted), then "Z" or a zone offset "+hh:mm"/"-hh:mm".
std::optional<std::time_t> UtcTime(const std::string& text) {
  std::tm parts{};
  int read = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &read) != 6 ||
      read != 19) {
    return std::nullopt;
  }
  std::string_view zone = std::string_view(text).substr(19);
  if (zone.starts_with('.')) {
    const size_t digits = zone.find_first_not_of("0123456789", 1);
    const bool fraction = digits != 1 && digits != std::string_view::npos;
    zone = fraction ? zone.substr(digits) : std::string_view();
  }
  int offset = 0;
  int hours = 0;
  int minutes = 0;
  char sign = 0;
  if (zone.size() == 6 && std::sscanf(zone.data(), "%c%2d:%2d", &sign, &hours, &minutes) == 3 &&
      (sign == '+' || sign == '-') && zone[3] == ':') {
    offset = (sign == '+' ? 1 : -1) * (hours * 3600 + minutes * 60);
  } else if (zone != "Z") {
    return std::nullopt;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return timegm(&parts) - offset;
}

Instance ReadInstance(std::string_view part) {
  Instance instance;
  instance.type = After(ElementText(part, "ServiceTypeIdentifier"), kTypePrefix);
  instance.status = After(ElementText(part, "ServiceStatus"), kStatusPrefix);
  instance.since = ElementText(part, "StatusStartingTime");
  instance.start = UtcTime(instance.since);
  return instance;
}

// The service's statuses: its current information first, then the instances of its history.
std::vector<Instance> Instances(std::string_view service) {
  const size_t historyAt = service.find(kHistoryOpen);
  std::vector<Instance> instances{ReadInstance(service.substr(0, historyAt))};
  for (size_t from = historyAt; from != std::string_view::npos;
       from = service.find(kHistoryOpen, from + kHistoryOpen.size())) {
    const size_t end = service.find(kHistoryClose, from);
    if (end == std::string_view::npos) {
      break;
    }
    instances.push_back(ReadInstance(service.substr(from, end - from)));
  }
  return instances;
}

// The instance in force at the time: the current one from its start on; before it, the history
// instance that started last at or before the time (none may start after the current one).
std::optional<Instance> InForce(const std::vector<Instance>& instances, std::time_t at) {
  const Instance& current = instances.front();
  if (*current.start <= at) {
    return current;
  }
  std::optional<Instance> found;
  for (const Instance& earlier : instances) {
    if (*earlier.start <= at && *earlier.start < *current.start &&
        (!found || *earlier.start > *found->start)) {
      found = earlier;
    }
  }
  return found;
}

bool Granted(const std::string& status) {
  for (const std::string_view granted : kGranted) {
    if (status == granted) {
      return true;
    }
  }
  return false;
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

ServiceVerdict JudgeListedService(std::string_view list, size_t certificateAt, std::time_t at) {
  const size_t open = list.rfind(kServiceOpen, certificateAt);
  const size_t close = list.find(kServiceClose, certificateAt);
  if (open == std::string_view::npos || close == std::string_view::npos ||
      list.find(kServiceClose, open) != close) {
    return {ServiceStanding::kNotGranted, "the certificate stands in no service"};
  }
  const std::vector<Instance> instances = Instances(list.substr(open, close - open));
  for (const Instance& instance : instances) {
    if (!instance.start) {
      return {ServiceStanding::kNotGranted, "unreadable status starting time " + instance.since};
    }
  }
  const std::optional<Instance> instance = InForce(instances, at);
  if (!instance) {
    return {ServiceStanding::kNotGranted, "no status of the service was in force at the time"};
  }
  if (instance->type != "CA/QC" && instance->type != "CA/PKC") {
    return {ServiceStanding::kIssuesNothing, ""};
  }
  if (!Granted(instance->status)) {
    return {ServiceStanding::kNotGranted,
            "service status " + (instance->status.empty() ? "unknown" : instance->status) +
                " since " + instance->since};
  }
  return {instance->type == "CA/QC" ? ServiceStanding::kQualifiedCa : ServiceStanding::kCa, ""};
}

}  // namespace kz4::core
