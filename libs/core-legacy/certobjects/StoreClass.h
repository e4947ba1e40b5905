// The certificate-object library's class as the registry knows it ("CAPICOM.Store", its class
// and type library): what its registration writes through the shared class registration, and
// what the installation checker looks for and removes. Header only.
#pragma once

#include "ClassRegistration.h"

namespace kz4::certobjects {

inline constexpr registry::ClassDescription kStoreClass = {
    "{78E61E52-0E57-4456-A2F2-517492BCBF8F}", "Store Class", "CAPICOM.Store.2", "CAPICOM.Store",
    "{BD26B198-EE42-4725-9B23-AFA912434229}", "2.1", "CAPICOM v2.1 Type Library"};

}  // namespace kz4::certobjects
