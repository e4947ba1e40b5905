// Stands in for the outside library of protected signature values in the engine's tests. A
// "protected" value is a genuine one with every byte XOR 0x5A; the replacement undoes that. What
// else it answers is chosen by KZ4_STUB_MODE, and every call is noted in the file KZ4_STUB_LOG
// names, so that a test sees which calls were made with what. Built in three forms: with both
// entries, with only the first (KZ4_STUB_CHECK_ONLY), with neither (KZ4_STUB_NO_ENTRIES).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define KZ4_STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

[[maybe_unused]] std::string Mode() {
  const char* mode = std::getenv("KZ4_STUB_MODE");
  return mode == nullptr ? std::string() : std::string(mode);
}

[[maybe_unused]] void Note(const char* format, uint32_t a, uint32_t b) {
  const char* path = std::getenv("KZ4_STUB_LOG");
  if (path == nullptr) {
    return;
  }
  if (FILE* log = std::fopen(path, "a")) {
    std::fprintf(log, format, a, b);
    std::fclose(log);
  }
}

}  // namespace

#ifndef KZ4_STUB_NO_ENTRIES

// Not protected in mode "unprotected"; otherwise protected, answering the length plus one.
KZ4_STUB_EXPORT int32_t MT_isProtectedSignature(const unsigned char* value, uint32_t length) {
  Note("is %u %02x\n", length, length > 0 ? value[0] : 0u);
  if (Mode() == "unprotected") {
    return 0;
  }
  return static_cast<int32_t>(length) + 1;
}

#ifndef KZ4_STUB_CHECK_ONLY

KZ4_STUB_EXPORT int32_t MT_getSignatureWithoutUI(const unsigned char* value, uint32_t length,
                                                 unsigned char* output, uint32_t* outputLength,
                                                 char* first, char* second) {
  Note("get %u %u\n", length, *outputLength);
  // The caller's two texts arrive unchanged.
  if (first == nullptr || second == nullptr || std::strcmp(first, "first") != 0 ||
      std::strcmp(second, "second") != 0) {
    return 77;
  }
  const std::string mode = Mode();
  if (mode == "fail") {
    return 5;
  }
  if (mode == "empty") {
    *outputLength = 0;
    return 0;
  }
  if (mode == "zeros") {
    std::memset(output, 0, *outputLength);
    return 0;
  }
  if (mode == "512") {
    for (uint32_t i = 0; i < 512; ++i) {
      output[i] = static_cast<unsigned char>(value[i % length] ^ 0x5A);
    }
    *outputLength = 512;
    return 0;
  }
  // The genuine value: its length first when the buffer has another one.
  if (*outputLength != length) {
    *outputLength = length;
    return 0;
  }
  for (uint32_t i = 0; i < length; ++i) {
    output[i] = static_cast<unsigned char>(value[i] ^ 0x5A);
  }
  return 0;
}

#endif
#endif

// Present in every form, so that each is a loadable library.
KZ4_STUB_EXPORT int32_t KZ4ProtectedValueStubForm() { return 1; }
