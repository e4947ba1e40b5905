// The type codes of the objects embedded in a signature, as the object setters record them and
// the signing steps write them.
#pragma once

#include <cstdint>

namespace kz4::xades::objects {

inline constexpr int32_t kXmlFromAddress = 1;
inline constexpr int32_t kXmlFromText = 2;
// From here on the content is base64 text.
inline constexpr int32_t kBase64OfContentFile = 16;
inline constexpr int32_t kBase64OfContent = 17;
inline constexpr int32_t kBase64AsGiven = 20;
inline constexpr int32_t kBase64OfFile = 21;

// Whether an embedded object of the type holds base64 text.
constexpr bool IsBase64Type(int32_t type) {
  return type == kBase64OfContentFile || type == kBase64OfContent || type == kBase64AsGiven ||
         type == kBase64OfFile;
}

}  // namespace kz4::xades::objects
