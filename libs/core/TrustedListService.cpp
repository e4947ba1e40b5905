#include "TrustedListService.h"

#include <array>
#include <cstdio>
#include <optional>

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

// "YYYY-MM-DDThh:mm:ssZ", as the lists write UTC times.
std::optional<std::time_t> UtcTime(const std::string& text) {
  std::tm parts{};
  char zone = 0;
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone) != 7 ||
      zone != 'Z') {
    return std::nullopt;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return timegm(&parts);
}

Instance ReadInstance(std::string_view part) {
  Instance instance;
  instance.type = After(ElementText(part, "ServiceTypeIdentifier"), kTypePrefix);
  instance.status = After(ElementText(part, "ServiceStatus"), kStatusPrefix);
  instance.since = ElementText(part, "StatusStartingTime");
  instance.start = UtcTime(instance.since);
  return instance;
}

// The instance in force at the time: the one that started last at or before it.
std::optional<Instance> InForce(std::string_view service, std::time_t at) {
  const size_t historyAt = service.find(kHistoryOpen);
  std::optional<Instance> found;
  const auto consider = [&](const Instance& instance) {
    if (instance.start && *instance.start <= at && (!found || *instance.start > *found->start)) {
      found = instance;
    }
  };
  consider(ReadInstance(service.substr(0, historyAt)));
  for (size_t from = historyAt; from != std::string_view::npos;
       from = service.find(kHistoryOpen, from + kHistoryOpen.size())) {
    const size_t end = service.find(kHistoryClose, from);
    if (end == std::string_view::npos) {
      break;
    }
    consider(ReadInstance(service.substr(from, end - from)));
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

ServiceVerdict JudgeListedService(std::string_view list, size_t certificateAt, std::time_t at) {
  const size_t open = list.rfind(kServiceOpen, certificateAt);
  const size_t close = list.find(kServiceClose, certificateAt);
  if (open == std::string_view::npos || close == std::string_view::npos ||
      list.find(kServiceClose, open) != close) {
    return {ServiceStanding::kNotGranted, "the certificate stands in no service"};
  }
  const std::optional<Instance> instance = InForce(list.substr(open, close - open), at);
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
