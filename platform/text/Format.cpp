/*
 * Formats in two passes: one measures, the other writes into a string of that size.
 */
#include "Format.h"

#include <cstdio>

namespace kz4::text {

bool FormatV(std::string& out, const char* format, va_list args) {
  out.clear();
  if (format == nullptr) {
    return false;
  }
  va_list measure;
  // Measuring consumes its list, so args is kept for the writing pass.
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) {
    return false;
  }
  out.resize(static_cast<size_t>(length) + 1);
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(length));
  return true;
}

}  // namespace kz4::text
