// The program's own words for why an engine step failed, in the screen's language, chosen by the
// engine's code: the engine's descriptions are its developers' notes (Polish, English, naming
// SHA-1 whatever the digest), never shown to the user.
#pragma once

#include <cstdint>
#include <string>

// The reason of a code; codes without words of their own share a general one.
std::u16string EngineReasonText(uint32_t code);

// The reason of a digest that does not match, naming the digest's algorithm ("SHA-256"); the
// algorithm left out when it is not known.
std::u16string DigestReasonText(const std::u16string& algorithm);

// The verdict's words for a change of the signed properties (signing time, certificate).
std::u16string SignedPropertiesText();
