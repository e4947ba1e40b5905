#include "LegacyText.h"

#include <iconv.h>

#include "Utf.h"

namespace kz4::text {
namespace {

// Every byte of Windows-1250 maps to one character, so the UTF-8 form is at most three bytes a
// byte; a byte the code page leaves undefined fails the conversion (empty).
std::string Cp1250ToUtf8(std::string_view bytes) {
  iconv_t converter = ::iconv_open("UTF-8", "CP1250");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    return {};
  }
  std::string in(bytes);
  std::string out(bytes.size() * 3 + 1, '\0');
  char* inAt = in.data();
  size_t inLeft = in.size();
  char* outAt = out.data();
  size_t outLeft = out.size();
  const size_t done = ::iconv(converter, &inAt, &inLeft, &outAt, &outLeft);
  ::iconv_close(converter);
  if (done == static_cast<size_t>(-1)) {
    return {};
  }
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::u16string Utf8OrCp1250ToUtf16(std::string_view bytes) {
  std::u16string text;
  if (Utf8ToUtf16(bytes, text)) {
    return text;
  }
  return ToUtf16(Cp1250ToUtf8(bytes));
}

}  // namespace kz4::text
