// The CA certificates KZ4Core carries as numbered resources (data/ca-certificates, compiled in at
// build time). The setting KZ4_CORE_RESOURCE_DIR (see LibrarySettings.h) names a folder whose files
// <id>.<extension> then stand for the resources instead, so that an installation can carry its
// own qualified CA certificates without rebuilding. Nothing is cached between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "CertContext.h"

namespace kz4::core {

struct CarriedResource {
  int id;
  const unsigned char* bytes;
  size_t size;
};

// The table compiled into the library (generated; empty when data/ca-certificates has none).
std::span<const CarriedResource> BuiltInResources();

inline constexpr int kFirstCarriedResource = 5001;
inline constexpr int kLastQualifiedResource = 5031;
inline constexpr int kCarriedRootResource = 5032;

// The resources as the library sees them now, or nothing when they cannot be found (an override
// folder that does not exist).
class CarriedResources {
 public:
  static std::optional<CarriedResources> Find();

  // The resource's bytes; empty when there is no such resource.
  std::vector<uint8_t> Bytes(int id) const;
  // The resource decoded as one DER certificate; null when it is missing or not DER.
  kz4::certstore::CertContextPtr Certificate(int id) const;

 private:
  CarriedResources() = default;
  std::vector<std::vector<uint8_t>> m_byId;  // index id - kFirstCarriedResource
};

}  // namespace kz4::core
