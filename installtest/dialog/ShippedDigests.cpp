/*
 * Swaps digests in place in the checker's file list, stopping at the first name the lookup lacks.
 */
#include "ShippedDigests.h"

#include "CInstallChecker.h"

namespace kz4::installtest {

bool ApplyShippedDigests(CInstallChecker& checker, const ShippedDigestLookup& lookup) {
  for (ShippedFile& file : checker.FileList()) {
    const std::optional<std::string> digest = lookup(file.name);
    if (!digest) {
      // Entries before this one already hold their new digests.
      return false;
    }
    file.digest = *digest;
  }
  return true;
}

}  // namespace kz4::installtest
