// Reads a trusted list's text (ETSI TS 119 612) by namespace URI and local name, whatever prefix
// the list binds (or none, with a default namespace).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TrustedListContent.h"

namespace kz4::core {

inline constexpr char kTrustedListNamespace[] = "http://uri.etsi.org/02231/v2#";
inline constexpr char kQualificationsNamespace[] =
    "http://uri.etsi.org/TrstSvc/SvcInfoExt/eSigDir-1999-93-EC-TrustedList/#";

// The list's content; nothing when the text is not well-formed namespace-aware XML or its root is
// not a TrustServiceStatusList of the list namespace.
std::optional<TrustedListContent> ReadTrustedList(std::string_view text);

// The X509Certificate texts of the list that the public check tries, in order: from each element
// whose whole text is `name`, the first certificate element after it in document order (then the
// next such name element after that certificate). Nothing when the text is not a list.
std::optional<std::vector<std::string>> CertificatesAfterName(std::string_view text,
                                                               const std::string& name);

// The address of a country's list in a list of trusted lists: among the TSLLocation elements
// after a Name element whose xml:lang is the country (compared without case), up to the next Name
// element, the last one beginning "https:" whose first ".xml" ends it (without case), lower-cased. Empty
// when none; nothing when the text is not a list.
std::optional<std::string> CountryListLocation(std::string_view text, const std::string& country);

// An xsd:dateTime as the lists' schema writes it: "YYYY-MM-DDThh:mm:ss", a fraction of a second
// (not counted), then "Z" or a zone offset "+hh:mm"/"-hh:mm". Nothing for any other text.
std::optional<std::time_t> ListDateTime(const std::string& text);

}  // namespace kz4::core
