// Stand-ins of the print library for the tests, one behaviour per build: the entry answers the
// number its footer holds, throws, or is missing.
#include <stdexcept>
#include <string>

#if defined(KZ4_STUB_ANSWERS)
extern "C" __attribute__((visibility("default"))) int KZ4DocPrint(const char16_t* documentPath,
                                                                   const char16_t* footer) {
  if (documentPath == nullptr || documentPath[0] == 0) {
    return 1000;  // the path did not arrive
  }
  std::string number;
  for (const char16_t* c = footer; *c != 0; ++c) {
    number += static_cast<char>(*c);
  }
  return std::stoi(number);
}
#elif defined(KZ4_STUB_THROWS)
extern "C" __attribute__((visibility("default"))) int KZ4DocPrint(const char16_t*, const char16_t*) {
  throw std::runtime_error("printer on fire");
}
#else
extern "C" __attribute__((visibility("default"))) int KZ4DocPrintOther(const char16_t*, const char16_t*) {
  return 0;
}
#endif
