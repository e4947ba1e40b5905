#include "KZ4Error.h"

#include <cstdarg>
#include <cstring>
#include <optional>
#include <string>

#include "ErrorDescription.h"
#include "Format.h"
#include "HeapText.h"

KZ4Error::KZ4Error() : m_code(KZ4ER_OK), m_description(nullptr) {}

KZ4Error::~KZ4Error() { delete[] m_description; }

KZ4Error::KZ4Error(const KZ4Error& other)
    : m_code(other.m_code), m_description(kz4::core::DuplicateText(other.m_description)) {}

KZ4Error& KZ4Error::operator=(const KZ4Error& other) {
  if (this != &other) {
    char* copy = kz4::core::DuplicateText(other.m_description);
    delete[] m_description;
    m_description = copy;
    m_code = other.m_code;
  }
  return *this;
}

uint32_t KZ4Error::SetLastError(uint32_t code, const char* text) {
  m_code = code;
  char* copy = kz4::core::DuplicateText(text);
  delete[] m_description;
  m_description = copy;
  return code;
}

bool KZ4Error::SetErrorDescription(const char* format, ...) {
  if (format == nullptr) {
    return false;
  }
  va_list args;
  va_start(args, format);
  std::string text;
  const bool formatted = kz4::text::FormatV(text, format, args);
  va_end(args);
  if (!formatted) {
    return false;
  }
  char* copy = kz4::core::DuplicateText(text.c_str());
  delete[] m_description;
  m_description = copy;
  return true;
}

uint32_t KZ4Error::GetLastError() const { return m_code; }

uint32_t KZ4Error::GetLastErrorDescription(uint32_t* size, char* buffer) const {
  if (size == nullptr) {
    return 0xFFFFFFFF;
  }
  const uint32_t needed =
      m_description == nullptr ? 0 : static_cast<uint32_t>(std::strlen(m_description)) + 1;
  if (buffer == nullptr) {
    *size = needed;
    return needed == 0 ? 0 : 1;
  }
  if (m_description == nullptr) {
    return 0xFFFFFFFF;
  }
  if (*size >= needed) {
    std::memcpy(buffer, m_description, needed);
    *size = needed;
  } else {
    // The first part of a description that does not fit, without terminator.
    std::memcpy(buffer, m_description, *size);
  }
  return 0;
}

const char* KZ4Error::GetErrorDescription(uint32_t code) {
  // The table's texts are literals, so each view ends at a terminator.
  const std::optional<kz4::core::ResultCode> row = kz4::core::FindResultCode(code);
  return row ? row->text.data() : "";
}

bool KZ4Error::GetErrorDescription(uint32_t code, uint32_t* /*size*/, char* /*buffer*/) const {
  const std::optional<kz4::core::ResultCode> row = kz4::core::FindResultCode(code);
  return row && row->namedByLibrary;
}

std::string DescriptionOf(const KZ4Error& record) {
  uint32_t size = 0;
  if (record.GetLastErrorDescription(&size, nullptr) != 1 || size == 0) {
    return {};
  }
  std::string text(size, '\0');
  record.GetLastErrorDescription(&size, text.data());
  text.resize(std::strlen(text.c_str()));
  return text;
}
