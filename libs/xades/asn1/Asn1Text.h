// Conversions that go with the ASN.1-as-XML form: hex text, object identifiers as dotted text
// and as contents bytes, big-endian integers, INTEGER contents as decimal text.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The value big-endian without leading zero bytes; at least one byte (0 gives 00).
std::vector<unsigned char> UIntToBigEndianBytes(uint32_t value);

// The bytes of a hex text of the XML form: pairs of digits of either case. Empty for an empty
// text and for any text with an odd number of characters or a character that is not a hex digit
// (white space included): such a text contributes nothing.
std::vector<unsigned char> Asn1HexToBytes(std::string_view text);

// The signed decimal text of an INTEGER given as the hex of its DER content octets (two's
// complement, most significant first, as a certificate's serial number is stored): "00C3"
// gives "195", "FF" gives "-1". Empty for a text Asn1HexToBytes reads as no bytes.
std::string IntegerHexToDecimal(std::string_view contentHex);

// Dotted decimal text of OID contents bytes, arcs of any size. A last subidentifier left
// incomplete is dropped; empty contents (or only an incomplete one) give an empty text.
std::string OidToDottedText(std::span<const unsigned char> contents);

// OID contents bytes of a dotted text, split at every "."; an arc that is not a decimal number
// counts 0. Empty with fewer than two arcs. Arcs may be of any size.
std::vector<unsigned char> OidTextToBytes(std::string_view dotted);
// OidTextToBytes written as BytesToHexText writes it: "1.2.840.113549" gives "2A864886F70D".
std::string OidTextToHexText(std::string_view dotted);

// Two upper-case hex digits per byte.
std::string BytesToHexText(std::span<const unsigned char> bytes);

// For values taken from the XML form, which are trusted to be hex: the text is first upper-cased
// in place (a to z), then read in pairs without validation; in a text of odd length the last
// digit gets a low half of 0.
std::vector<unsigned char> HexTextToBytes(std::string& text);
// Upper-cases the text in place, then folds every character in as one hex digit, in 32 bits:
// of more than eight digits only the last eight count. No validation.
uint32_t HexTextToUInt(std::string& text);
