// Trusted lists: the list of trusted lists and a national list held as texts, handed to the
// core's certificate object, which believes a list only after its XML signature verifies.
#include <cstring>
#include <string>
#include <vector>

#include "BoundaryGuard.h"
#include "KZ4XAdES.h"
#include "TrustedListSettings.h"

namespace {

constexpr int32_t kTslFromAddress = 0;
constexpr int32_t kTslText = 1;
constexpr int32_t kNationalListKind = 1;

// A list text starts at its first '<': a byte-order mark or anything else before it goes.
std::string FromFirstTag(const std::string& text) {
  const size_t start = text.find('<');
  return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

bool KZ4XAdES::ReadTrustedList(const char* address) {
  std::vector<unsigned char> bytes;
  if (ReadFileDocument(0, address, bytes) != 0 || bytes.empty()) {
    m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
    return false;
  }
  const std::string text = FromFirstTag(std::string(bytes.begin(), bytes.end()));
  if (address == kz4::core::CurrentTrustedListSettings().listOfListsAddress) {
    m_tslText3 = text;
    m_tslText1.clear();
  } else {
    m_tslText3.clear();
    m_tslText1 = text;
  }
  return true;
}

int32_t KZ4XAdES::SetTsl(const char* source, int32_t mode) try {
  if (source == nullptr || *source == '\0') {
    m_tslText1.clear();
    m_tslText3.clear();
    return 0;
  }
  if (mode == kTslFromAddress) {
    return ReadTrustedList(source) ? 0 : -1;
  }
  if (mode == kTslText) {
    m_tslText1 = source;
    return 0;
  }
  m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
  return -2;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetTsl", -1);
}

int32_t KZ4XAdES::GetTsl(char* buffer, int32_t size, int32_t kind) try {
  const std::string& text =
      kind == kNationalListKind ? (m_tslText1.empty() ? m_tslText3 : m_tslText1) : m_tslText2;
  if (text.size() > INT32_MAX) {
    return 0;
  }
  const int32_t length = static_cast<int32_t>(text.size());
  if (buffer != nullptr && size >= length) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  return length;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetTsl", 0);
}
