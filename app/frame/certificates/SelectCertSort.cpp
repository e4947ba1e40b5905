/*
 * Builds a sorted copy by insertion, keeping a second list of the upper-cased keys in step with
 * the result, so that a place found among the keys is also the place of the entry.
 */
#include "SelectCertSort.h"

#include <algorithm>
#include <string>

namespace {

std::u16string SortKey(const CertListEntry& entry, int column) {
  std::u16string key = column == 0 ? entry.subject : column == 1 ? entry.issuer : entry.validTo;
  for (char16_t& unit : key) {
    if (unit >= u'a' && unit <= u'z') {
      unit = static_cast<char16_t>(unit - u'a' + u'A');
    }
  }
  return key;
}

}  // namespace

std::vector<CertListEntry> SortCertificateEntries(const std::vector<CertListEntry>& entries,
                                                  int column, bool descending) {
  std::vector<CertListEntry> sorted;
  std::vector<std::u16string> keys;
  for (const CertListEntry& entry : entries) {
    const std::u16string key = SortKey(entry, column);
    // Ascending, the keys B, A, B come out as A, B, B with the later B in front.
    const auto place = std::find_if(keys.begin(), keys.end(), [&](const std::u16string& other) {
      return descending ? other <= key : other >= key;
    });
    // Taken before the insert, which may invalidate the iterator.
    const auto offset = place - keys.begin();
    keys.insert(place, key);
    sorted.insert(sorted.begin() + offset, entry);
  }
  return sorted;
}
