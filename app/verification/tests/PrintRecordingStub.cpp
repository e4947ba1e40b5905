// A print library for the page's tests: it writes the path and the footer it was given (UTF-8,
// one per line) into the file KZ4_TEST_PRINT_RECORD names and answers the number
// KZ4_TEST_PRINT_ANSWER holds (0 without it).
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string Utf8(const char16_t* text) {
  std::string out;
  for (const char16_t* c = text; c != nullptr && *c != 0; ++c) {
    const uint32_t unit = *c;
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit < 0x800) {
      out += static_cast<char>(0xC0 | (unit >> 6));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return out;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int KZ4DocPrint(const char16_t* documentPath,
                                                                   const char16_t* footer) {
  if (const char* record = std::getenv("KZ4_TEST_PRINT_RECORD")) {
    std::ofstream out(record, std::ios::binary | std::ios::app);
    out << Utf8(documentPath) << "\n" << Utf8(footer) << "\n";
  }
  const char* answer = std::getenv("KZ4_TEST_PRINT_ANSWER");
  return answer != nullptr ? std::atoi(answer) : 0;
}
