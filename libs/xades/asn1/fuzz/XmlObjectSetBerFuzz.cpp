// The exported object loading outside DER, as the main program and the protocol clients do, then
// reading it back: the document text, values by path, and a certificate's CRL address.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>
#include <xercesc/util/PlatformUtils.hpp>

#include "KZ4XMLDLLObject.h"

namespace {

// The main program's way with a caller buffer: ask for the length, then read into length + 1.
void ReadValue(KZ4XMLDLLObject& object, const char* path, int index) {
  const int length = object.getValue(path, index, nullptr, 0);
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  object.getValue(path, index, buffer.data(), length);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  xercesc::XMLPlatformUtils::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int length = size > INT_MAX ? INT_MAX : static_cast<int>(size);
  KZ4XMLDLLObject object;
  if (object.setBer(data, length) == 1) {
    object.getXml();
    ReadValue(object, "SEQUENCE/SEQUENCE/INTEGER", 0);
    ReadValue(object, "sequence/set/sequence/.", 1);
    ReadValue(object, "../OCTET_STRING", 1);
    object.getCount("SEQUENCE/SEQUENCE/Context-Specific");
  }
  object.getCrlAddress(data, length);
  return 0;
}
