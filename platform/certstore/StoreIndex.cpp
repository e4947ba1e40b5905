#include "StoreIndex.h"

#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "StoreFiles.h"

namespace kz4::certstore {

namespace {

bool IsHash(const std::string& text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

std::vector<StoreIndexEntry> StoreIndex::Read(const std::filesystem::path& folder) {
  std::vector<StoreIndexEntry> entries;
  const auto bytes = ReadWholeFile(folder / "index");
  if (!bytes) {
    return entries;
  }
  std::istringstream in(std::string(bytes->begin(), bytes->end()));
  std::string kind;
  std::string hash;
  while (in >> kind >> hash) {
    if (!IsHash(hash)) {
      continue;
    }
    if (kind == "cert") {
      entries.push_back({StoreIndexEntry::Kind::Certificate, hash});
    } else if (kind == "crl") {
      entries.push_back({StoreIndexEntry::Kind::Crl, hash});
    }
  }
  return entries;
}

bool StoreIndex::Write(const std::filesystem::path& folder,
                       const std::vector<StoreIndexEntry>& entries) {
  std::string text;
  for (const StoreIndexEntry& entry : entries) {
    text += entry.kind == StoreIndexEntry::Kind::Certificate ? "cert " : "crl ";
    text += entry.hash;
    text += '\n';
  }
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  return ReplaceFile(folder / "index", {data, text.size()}, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
}

}  // namespace kz4::certstore
