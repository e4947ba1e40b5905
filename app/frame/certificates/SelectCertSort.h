// The chooser's sort of its certificate list by one column.
#pragma once

#include <vector>

#include "CertListEntry.h"

// The entries rebuilt by insertion, each taken in its present order and put in front of the
// first element of the new list whose key (column 0 subject, 1 issuer, 2 validTo; ASCII letters
// upper-cased, compared by UTF-16 unit, a prefix first) is greater than or equal to its own, or
// less than or equal when descending; at the end when there is none. Entries with equal keys
// thus come out in the reverse of their previous order.
std::vector<CertListEntry> SortCertificateEntries(const std::vector<CertListEntry>& entries,
                                                  int column, bool descending);
