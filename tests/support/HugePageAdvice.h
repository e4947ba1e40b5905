// What the system records about huge pages for the tests of buffers asked onto them.
#pragma once

#include <cstdint>

namespace kz4test {

// Whether the kernel offers transparent huge pages on request (its setting is "always" or
// "madvise"): where it does, asking for them must succeed.
bool SystemOffersHugePages();

// Whether the mapping that holds the address is marked for huge pages (the "hg" flag of its
// VmFlags in /proc/self/smaps); false for an address no mapping holds.
bool MarkedForHugePages(std::uintptr_t address);

}  // namespace kz4test
