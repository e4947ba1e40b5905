// Reading an ASN.1-as-XML object by slash path: the two-call text readers and the decoding of
// string values into UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class KZ4XMLDLLObject;

// The text of match `index` of the path (hexadecimal contents for a value, XML for an
// element); nothing when the object reports a size of 0 or less.
std::optional<std::string> Asn1ValueText(KZ4XMLDLLObject& object, const char* path, int index);
std::optional<std::string> Asn1ElementText(KZ4XMLDLLObject& object, const char* path,
                                           int index);

// The bytes of a hexadecimal text, as UTF-8: BMPString and UniversalString contents (told by
// the element's XML text) are converted from UTF-16BE and UTF-32BE, every other string is taken
// as it stands. Zero bytes are kept.
std::string Asn1StringValue(const std::string& elementXml, std::string hexContents);
