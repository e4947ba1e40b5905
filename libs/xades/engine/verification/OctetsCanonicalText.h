// Canonical XML of a document given as octets: what a canonicalisation transform makes of an
// outside document, whose octets it first reads into the node set of the whole document.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/XmlDsigAlgorithms.h"

// The octets read by the one decoder of documents (DecodeToUtf8: refused there, with its reason
// in refusalOut when given, or read as the UTF-8 it hands on, which holds no zero byte), then as
// a well-formed, namespace-well-formed XML document under the limits of every outside XML (no external DTD or entity, no network, bounded expansion, depth and attributes),
// its entity references expanded and the defaults of its internal subset applied, then written
// whole by the method (comments kept only by a with-comments form; for an exclusive one,
// inclusivePrefixes is the InclusiveNamespaces PrefixList). Nothing when the octets are not such
// a document or the text cannot be written.
std::optional<std::string> OctetsCanonicalText(std::string_view octets,
                                               const XmlDsigCanonicalization& method,
                                               const std::string& inclusivePrefixes,
                                               std::string* refusalOut = nullptr);
