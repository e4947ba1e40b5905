/*
 * Fills a table of certificate bytes, one slot per id, from either the compiled-in resources or
 * the override folder, never a mix of both. Find makes a new table on each call; Bytes and
 * Certificate then read from it. An empty slot means that the id has no resource, so an id the
 * folder lacks stays empty even if a built-in one exists.
 */
#include "CarriedResources.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "LibrarySettings.h"

namespace kz4::core {
namespace {

namespace fs = std::filesystem;

constexpr int kLastCarriedResource = 5036;
// Both ends count: 5036 - 5001 + 1 = 36 slots.
constexpr size_t kResourceCount = kLastCarriedResource - kFirstCarriedResource + 1;
// A carried certificate is small; a larger file in a test folder is not one of ours.
constexpr std::uintmax_t kMaxResourceBytes = 1 << 20;

bool InRange(int id) { return id >= kFirstCarriedResource && id <= kLastCarriedResource; }

// A file that is too large or cannot be read gives an empty vector, which callers see as a missing
// resource.
std::vector<uint8_t> ReadSmallFile(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > kMaxResourceBytes) {
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::optional<CarriedResources> CarriedResources::Find() {
  CarriedResources found;
  found.m_byId.resize(kResourceCount);
  const std::optional<std::string> folder = kz4::settings::Lookup("KZ4_CORE_RESOURCE_DIR");
  if (!folder) {
    for (const CarriedResource& resource : BuiltInResources()) {
      if (InRange(resource.id)) {
        found.m_byId[resource.id - kFirstCarriedResource].assign(resource.bytes,
                                                                 resource.bytes + resource.size);
      }
    }
    return found;
  }
  std::error_code error;
  if (!fs::is_directory(*folder, error)) {
    return std::nullopt;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(*folder, error)) {
    if (!entry.is_regular_file(error)) {
      continue;
    }
    const std::string stem = entry.path().stem().string();
    // Exactly four digits are required, so stoi below can neither throw nor overflow; "05001.der"
    // is skipped.
    if (stem.size() != 4 || stem.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const int id = std::stoi(stem);
    if (InRange(id)) {
      // Files that differ only in extension share a slot, and the one visited last fills it.
      found.m_byId[id - kFirstCarriedResource] = ReadSmallFile(entry.path());
    }
  }
  return found;
}

std::vector<uint8_t> CarriedResources::Bytes(int id) const {
  return InRange(id) ? m_byId[id - kFirstCarriedResource] : std::vector<uint8_t>();
}

kz4::certstore::CertContextPtr CarriedResources::Certificate(int id) const {
  // The range test must come first, as it guards the index.
  if (!InRange(id) || m_byId[id - kFirstCarriedResource].empty()) {
    return nullptr;
  }
  return kz4::certstore::CertContext::FromDer(m_byId[id - kFirstCarriedResource]);
}

}  // namespace kz4::core
