// Text between Xerces-C (UTF-16 XMLCh) and the suite's narrow text (UTF-8, which stands for the
// thread's ANSI code page).
#pragma once

#include <string>
#include <string_view>
#include <xercesc/util/XercesDefs.hpp>

namespace kz4::xml {

static_assert(sizeof(XMLCh) == sizeof(char16_t), "Xerces-C must use 16-bit characters");

// Narrow text to a Xerces string; c_str() of the result is a NUL-terminated XMLCh text.
std::u16string ToXml(std::string_view narrow);
// A Xerces string to narrow text (empty for null). Unpaired surrogates become U+FFFD.
std::string FromXml(const XMLCh* text);

inline const XMLCh* XmlPtr(const std::u16string& text) {
  return reinterpret_cast<const XMLCh*>(text.c_str());
}

}  // namespace kz4::xml
