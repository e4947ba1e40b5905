// UTF-16 to UTF-8 conversion with a size query.
#pragma once

#include <cstdint>

#include "Bstr.h"
#include "KZ4CoreExport.h"

class KZ4CORE_API KZ4Convert {
 public:
  KZ4Convert();
  ~KZ4Convert();

  // With output null: sets *size to the bytes the text needs, terminator included, and returns
  // true. With output: converts into *size bytes and returns true when the whole text and its
  // terminator fit; false (with *size set to the bytes written, or left as it was when only the
  // terminator found no room) when the text had to be cut. A surrogate pair becomes one
  // four-byte sequence.
  static bool UTF162UTF8(const char16_t* text, char* output, uint32_t* size);

  // Not provided: returns false and leaves the output untouched.
  bool LPSZ2BSTR(const char* text, kz4::win::BSTR* output);
};
