// Base64 with the line rules the suite's files were written with: standard alphabet, '=' padding,
// and CR LF after every complete group of 57 input bytes (76 characters). The line after the
// last group is cut off, so a text ends with CR LF exactly when the input length is a non-zero
// multiple of 57. Decoding skips every character outside the alphabet (line breaks, '=', blanks)
// and stops at a NUL.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kz4::base64 {

inline constexpr uint32_t kFlagNone = 0;
inline constexpr uint32_t kFlagNoPad = 1;   // no '=' padding
inline constexpr uint32_t kFlagNoCrLf = 2;  // one line, no CR LF

// Characters that Encode may write for srcLen bytes (an upper bound of up to three extra).
int EncodeRequiredLength(int srcLen, uint32_t flags = kFlagNone);
// Encodes into dest when *destLen holds at least EncodeRequiredLength; sets *destLen to the
// characters written. No terminator is written. False for null arguments or a too small buffer.
bool Encode(const uint8_t* src, int srcLen, char* dest, int* destLen, uint32_t flags = kFlagNone);

// Bytes Decode may write for srcLen characters (the character count itself, an upper bound).
int DecodeRequiredLength(int srcLen);
// Decodes up to srcLen characters. Sets *destLen to the bytes the text holds; returns false when
// src or destLen is null, when dest is null, or when those bytes do not fit in *destLen (nothing
// is written past *destLen).
bool Decode(const char* src, int srcLen, uint8_t* dest, int* destLen);

std::string Encode(std::span<const uint8_t> bytes, uint32_t flags = kFlagNone);
std::vector<uint8_t> Decode(std::string_view text);

}  // namespace kz4::base64
