/*
 * Keeps a time-stamp answer in two forms: the parsed tree, from which the status is read as hex
 * text, and the raw bytes, from which the token is cut. SetAnswer fills both, so it must run
 * before GetStatus and GetToken.
 */
#include "KZ4XMLTimeStampResponse.h"

#include <cstdint>
#include <string>
#include <vector>

#include "Asn1Node.h"
#include "Asn1Text.h"

namespace {
constexpr char kStatusPath[] = "SEQUENCE/SEQUENCE/INTEGER";
constexpr size_t kTokenIndex = 1;  // after the PKIStatusInfo
}  // namespace

std::vector<unsigned char> DerChildBytes(const std::vector<unsigned char>& der, size_t index) {
  Asn1Node root;
  if (der.empty() || Asn1ParseDer(root, der) < 0 || index >= root.Children().size()) {
    return {};
  }
  const Asn1Node& child = *root.Children()[index];
  // The element's end must lie within der before iterators are formed, since an iterator past the
  // end is undefined.
  if (child.Offset() + child.Consumed() > der.size()) {
    return {};
  }
  const auto begin = der.begin() + static_cast<std::ptrdiff_t>(child.Offset());
  return std::vector<unsigned char>(begin, begin + child.Consumed());
}

int KZ4XMLTimeStampResponse::SetAnswer(const std::vector<unsigned char>& answer) {
  // Cleared first, so after a failed load GetToken returns empty rather than the previous answer's
  // token.
  m_answer.clear();
  if (answer.empty()) {
    return -1;
  }
  const int loaded = setBer(answer);
  if (loaded >= 0) {
    m_answer = answer;
  }
  return loaded;
}

int KZ4XMLTimeStampResponse::GetStatus() {
  std::string hex = getValue(kStatusPath, 0);
  if (hex.empty()) {
    return -1;
  }
  // Content bytes most significant first; a status never needs more than one.
  uint32_t status = 0;
  // Content 02 gives (0 << 8) | 2 = 2.
  for (const unsigned char byte : HexTextToBytes(hex)) {
    status = (status << 8) | byte;
  }
  return static_cast<int>(status);
}

std::vector<unsigned char> KZ4XMLTimeStampResponse::GetToken() const {
  // An answer holding only its status has one child, so index 1 is out of range and the result is
  // empty.
  return DerChildBytes(m_answer, kTokenIndex);
}
