// Name strings of certificates in the forms the suite shows and logs.
#pragma once

#include <string>

#include "CertContext.h"

namespace kz4::certstore {

// The simple display name: the subject's first common name, else its first organisational unit,
// else its first organisation, else its first e-mail address (RDN, then subject alternative
// name); empty when it has none of them. UTF-8.
std::string SimpleDisplayName(const CertContext& cert);

}  // namespace kz4::certstore
