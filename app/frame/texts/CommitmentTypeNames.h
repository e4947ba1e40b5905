// The names of the six commitment types in the current language, from one source for every
// screen that shows them: the signing pages' choices, the extension page's list, and the
// verification page's details and report.
#pragma once

#include <string>

// Commitment code 1 to 6 (proof of origin, receipt, delivery, sender, approval, creation); an
// empty text for any other code.
std::u16string CommitmentTypeName(int code);

// The entry of the advanced signing page's table that names commitment code 1; codes 2 to 6
// follow it.
inline constexpr int kFirstCommitmentTypeEntry = 27;
