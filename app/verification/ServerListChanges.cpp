/*
 * Changes entries kept across four parallel vectors, where one index makes one entry. Both public
 * functions find an issuer by its SHA-1 text and share one append for an issuer without a usable
 * entry, writing straight into the caller's vectors.
 */
#include "ServerListChanges.h"

#include <algorithm>

namespace {

// Entries beyond the shortest of the four lists are not whole entries.
size_t EntryCount(const ServerListRef& list) {
  return std::min({list.issuers.size(), list.urls.size(), list.sha1.size(), list.locks.size()});
}

void Append(const ServerListRef& list, const std::u16string& issuer,
            const std::u16string& address, const std::u16string& sha1) {
  // Whole entries only: a shorter list would otherwise pair the new entry with another's parts.
  const size_t count = EntryCount(list);
  // With lengths 3, 3, 2 and 3 all four are cut to 2, and the new entry gets index 2 in each.
  list.issuers.resize(count);
  list.urls.resize(count);
  list.sha1.resize(count);
  list.locks.resize(count);
  list.issuers.push_back(issuer);
  list.urls.push_back(address);
  list.sha1.push_back(sha1);
  list.locks.push_back(0);
}

}  // namespace

bool LearnServer(const ServerListRef& list, const std::u16string& issuer,
                 const std::u16string& address, const std::u16string& sha1) {
  const size_t count = EntryCount(list);
  for (size_t i = 0; i < count; ++i) {
    if (list.sha1[i] == sha1 && list.urls[i] == address) {
      return false;
    }
  }
  // A second pass, so that an address found further down wins over an empty entry before it and is
  // not stored twice.
  for (size_t i = 0; i < count; ++i) {
    if (list.sha1[i] == sha1 && list.urls[i].empty()) {
      list.urls[i] = address;
      return true;
    }
  }
  Append(list, issuer, address, sha1);
  return true;
}

void SetIssuerServer(const ServerListRef& list, const std::u16string& issuer,
                     const std::u16string& address, const std::u16string& sha1) {
  bool found = false;
  for (size_t i = 0; i < EntryCount(list); ++i) {
    if (list.sha1[i] == sha1) {
      list.issuers[i] = issuer;
      list.urls[i] = address;
      list.locks[i] = 0;
      found = true;
    }
  }
  if (!found) {
    Append(list, issuer, address, sha1);
  }
}
