// The XML signature of a trusted list. A list is believed only as far as its signature covers it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CertContext.h"

namespace kz4::core {

// The list as its signature covers it: the canonical text (inclusive Canonical XML 1.0, without
// comments) of the document with its signature element taken out. Nothing, with the reason in
// *why, unless the document holds exactly one enveloped signature, a child of the list element,
// with one reference to the whole document (URI "", enveloped-signature and canonicalisation
// transforms only), that verifies with the key of one of the signers.
std::optional<std::string> SignedTrustedListText(
    std::string_view document, const std::vector<kz4::certstore::CertContextPtr>& signers,
    std::string* why);

}  // namespace kz4::core
