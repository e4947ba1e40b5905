// The certificate-object library, loaded once for the process when it is first found.
#pragma once

#include "certobjects/CertObjects.h"

namespace kz4::legacy {

// The library's object, or null when libKZ4CertObjects.so is not in this library's folder (or
// has no entry). A later call tries again until a load succeeds; a loaded library stays loaded.
kz4::certobjects::Library* CertObjects();

}  // namespace kz4::legacy
