#include "CriticalExtensionKinds.h"

#include "KZ4Certificate.h"

namespace {

struct KindName {
  uint32_t bit;
  const char16_t* name;
};

// The order in which the chooser lists them.
constexpr KindName kKindNames[] = {{1, u"keyUsage, "},     {8, u"basicConstraints, "},
                                   {2, u"extKeyUsage, "},  {16, u"qcStatement, "},
                                   {4, u"certPolicies, "}};

// Every kind is accepted, so an extension of a known kind never fails the query.
constexpr uint32_t kAllKnownKinds = 31;

}  // namespace

std::optional<uint32_t> CriticalExtensionKinds(const std::vector<uint8_t>& der) {
  KZ4Certificate certificate;
  if (der.empty() || !certificate.SetCertificate(der.data(), static_cast<uint32_t>(der.size()))) {
    return std::nullopt;
  }
  uint32_t kinds = kAllKnownKinds;
  if (!certificate.GetCriticalExtensions(&kinds)) {
    return std::nullopt;
  }
  return kinds;
}

std::u16string CriticalExtensionNames(uint32_t kinds) {
  std::u16string names;
  for (const KindName& kind : kKindNames) {
    if ((kinds & kind.bit) != 0) {
      names += kind.name;
    }
  }
  if (names.size() >= 2) {
    names.resize(names.size() - 2);
  }
  return names;
}
