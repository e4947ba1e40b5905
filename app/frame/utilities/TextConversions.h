// Text conversions of the program: narrow (UTF-8, standing for the thread's ANSI code page) and
// wide (UTF-16) text, base64 in 76-character lines, hexadecimal, PEM armour and percent escapes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Up to the first zero unit; a unit that starts no valid character becomes U+FFFD.
std::string NarrowFromWide(std::u16string_view text);
// Up to the first zero byte; a byte that starts no valid character becomes U+FFFD.
std::u16string WideFromNarrow(std::string_view text);

// Base64 with CR LF after every 76 characters (see kz4::base64); empty input gives empty text.
std::string EncodeBase64(const std::vector<uint8_t>& bytes);
// The same characters as UTF-16; a length of 0 or less gives the empty text.
std::u16string EncodeBase64W(const uint8_t* bytes, int length);
// Characters outside the alphabet are skipped; decoding stops at a zero character.
std::vector<uint8_t> DecodeBase64A(std::string_view text);
std::vector<uint8_t> DecodeBase64W(std::u16string_view text);

// Pairs of hexadecimal digits to bytes; the text is upper-cased in place. A character that is
// no digit counts 0; for an odd length the last low digit is 0.
std::vector<uint8_t> HexToBytes(std::string& text);

// The base64 body of a PEM armoured text, or the whole text when it has no "-----"; nothing
// when the armour is broken.
std::optional<std::string_view> PemBody(std::string_view text);
// DER bytes of a PEM armoured or plain base64 text; empty when the armour is broken.
std::vector<uint8_t> PemToDer(std::string_view text);

// "%" and two hexadecimal digits become that byte; the bytes are then read once as UTF-8, so an
// escaped UTF-8 sequence gives its character. A "%" with fewer than two characters after it is
// dropped with them; a decoded zero byte gives nothing.
std::u16string PercentDecode(std::u16string_view text);

// The UTF-16LE bytes of the text (no terminator), and the text of UTF-16LE bytes up to the first
// zero unit (an odd last byte is ignored).
std::vector<uint8_t> Utf16LeBytes(std::u16string_view text);
std::u16string Utf16LeText(std::span<const uint8_t> bytes);

// Text of a UTF-16 base64 value as stored in the settings files: the UTF-16LE bytes of the text
// (without terminator) encoded with EncodeBase64W; and the reverse, up to the first zero unit.
std::u16string EncodeWideText(std::u16string_view text);
std::u16string DecodeWideText(std::u16string_view base64);

// The format with each "%s" replaced by the next argument; a "%s" beyond the arguments stays.
// The text with every blank (U+0020) removed, as thumbprints are stored.
std::u16string WithoutBlanks(std::u16string_view text);

std::u16string FormatTexts(std::u16string_view format, std::initializer_list<std::u16string> args);
// Line n (from 0) of a text whose lines are separated by CR LF, as one entry of the language texts
// may hold several; empty when the text has fewer lines.
std::u16string LineOfText(std::u16string_view text, size_t n);
