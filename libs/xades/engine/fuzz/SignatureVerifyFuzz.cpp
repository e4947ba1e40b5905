// Outside bytes taken as a signature document: loaded, counted, verified and inspected as the
// main program does with a document it received.
#include <cstddef>
#include <cstdint>
#include <string>

#include "KZ4XAdES.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The loader takes the text up to its first NUL, like every caller's C string.
  const std::string text(reinterpret_cast<const char*>(data), size);
  KZ4XAdES engine;
  if (!engine.SetSignatureFile(1, text.c_str())) {
    return 0;
  }
  bool outcome = false;
  engine.VerifySignature(0, &outcome);
  engine.GetEpesVerify();
  engine.GetXadesType(1, text.c_str(), 0);
  return 0;
}
