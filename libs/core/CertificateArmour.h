// Removing the PEM armour from base64 certificate and CRL texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kz4::core {

// The base64 body of a text:
// - a text without "-----" is the body as it stands;
// - otherwise the header is cut through its second "-----" (no second one: malformed);
// - the footer is the last run of '-' and the run before it with whatever lies between them
//   ("-----END CERTIFICATE-----"); it is cut off with everything after it, together with the
//   one line break (CR LF or LF) before it. No footer, or a footer at the very start of the
//   body: malformed.
// Nothing (malformed) or the body.
std::optional<std::string> RemoveArmour(std::string_view text);

}  // namespace kz4::core
