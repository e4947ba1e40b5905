// The DER reader and the XML form it writes, on any bytes. Besides the sanitizers, every node
// read must lie inside the input: its range of original bytes is handed on to signature checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "Asn1Node.h"
#include "Asn1Xml.h"

namespace {

// The reader bounds the depth, so the walk does too.
void CheckRanges(const Asn1Node& node, size_t inputSize) {
  if (node.Offset() > inputSize || node.Consumed() > inputSize - node.Offset()) {
    std::abort();
  }
  for (const auto& child : node.Children()) {
    CheckRanges(*child, inputSize);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Asn1Node root;
  const int result = Asn1ParseDer(root, std::span<const unsigned char>(data, size));
  if (result == 0) {
    CheckRanges(root, size);
  }
  // Callers discard a failed tree, but writing what was built must be safe all the same.
  const std::string xml = Asn1TreeToXml(root);
  if (xml.empty()) {
    std::abort();
  }
  return 0;
}
