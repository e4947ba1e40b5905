// Hands the stored document to the caller as raw bytes or base64; for an address, the bytes its
// one read gave.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AddressReader.h"
#include "Base64.h"
#include "BoundaryGuard.h"
#include "KZ4XML.h"
#include "KZ4XMLCodes.h"
#include "Utf.h"

namespace {

// The encoder failures of GetDocument: for a document read from a file address, and for a held
// document text.
constexpr char kFileEncodeFailed[] = "unable to base64.encode - kz4xml-722";
constexpr char kTextEncodeFailed[] = "unable to base64.encode - kz4xml-800";

// Inputs whose base64 length still fits the encoder's 32-bit count (about 4/3 plus line breaks).
constexpr size_t kLargestEncodable = 1500000000;

int Capacity(uint32_t size) { return static_cast<int>(std::min<uint32_t>(size, INT32_MAX)); }

// The characters the encoder needs for n bytes, or nothing when it cannot encode that many.
std::optional<uint32_t> RequiredLength(size_t n) {
  if (n > kLargestEncodable) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(kz4::base64::EncodeRequiredLength(static_cast<int>(n)));
}

// Encodes into the caller's buffer of `capacity` characters; the characters written, or nothing
// when the encoder refuses.
std::optional<uint32_t> EncodeInto(const unsigned char* bytes, size_t count, unsigned char* buffer,
                                   uint32_t capacity) {
  static const uint8_t kNothing = 0;
  if (count > kLargestEncodable) {
    return std::nullopt;
  }
  int written = Capacity(capacity);
  if (!kz4::base64::Encode(count != 0 ? bytes : &kNothing, static_cast<int>(count),
                           reinterpret_cast<char*>(buffer), &written)) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(written);
}

}  // namespace

bool KZ4XML::FileOutput(const std::vector<unsigned char>& bytes, unsigned char* buffer,
                        uint32_t* size, int type) {
  if (type == KZ4XML_OUTPUT_RAW) {
    if (buffer != nullptr) {
      const size_t copied = std::min<size_t>(bytes.size(), *size);
      std::memcpy(buffer, bytes.data(), copied);
      *size = static_cast<uint32_t>(copied);
    } else {
      *size = static_cast<uint32_t>(bytes.size());
    }
    return true;
  }
  if (type != KZ4XML_OUTPUT_BASE64) {
    return true;
  }
  const std::optional<uint32_t> counted =
      buffer == nullptr ? RequiredLength(bytes.size())
                        : EncodeInto(bytes.data(), bytes.size(), buffer, *size);
  if (!counted) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, kFileEncodeFailed);
    return false;
  }
  *size = buffer == nullptr ? *counted + 1 : *counted;
  return true;
}

// As the downloader answers: the bytes whatever the output type, and only their length when
// the buffer is too small for them.
bool KZ4XML::WebOutput(const std::vector<unsigned char>& bytes, unsigned char* buffer,
                       uint32_t* size) {
  if (buffer != nullptr && static_cast<size_t>(Capacity(*size)) >= bytes.size()) {
    std::memcpy(buffer, bytes.data(), bytes.size());
  }
  *size = static_cast<uint32_t>(bytes.size());
  return true;
}

bool KZ4XML::GetDocument(unsigned char* buffer, uint32_t* size, int type) try {
  if (size == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  try {
    if (m_isAddress && m_wideDocument != nullptr) {
      m_error.SetLastError(KZ4ER_XML_PROTOCOL_NOT_SUPPORTED, nullptr);
      return false;
    }
    if (m_isAddress && m_narrowDocument != nullptr) {
      const std::string_view address(m_narrowDocument);
      constexpr kz4::address::Rule kDocumentAddresses{kz4::address::WebLetters::kAnyCase, 9, true,
                                                      true, false,
                                                      kz4::address::FileBound::kDocumentCap};
      const std::optional<kz4::address::Address> named =
          kz4::address::Recognise(address, kDocumentAddresses);
      if (!named || named->scheme == kz4::address::Scheme::kHttps) {
        m_error.SetLastError(KZ4ER_XML_PROTOCOL_NOT_SUPPORTED, nullptr);
        return false;
      }
      // The bytes the first read gave, as the parse read them too.
      const std::vector<unsigned char>* read = AddressBytes();
      if (read == nullptr) {
        m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
        return false;
      }
      return named->scheme == kz4::address::Scheme::kFile ? FileOutput(*read, buffer, size, type)
                                                          : WebOutput(*read, buffer, size);
    }

    // A stored document text: its bytes as they are (UTF-16 units in the machine's order).
    const unsigned char* bytes = nullptr;
    size_t length = 0;
    if (m_narrowDocument != nullptr) {
      bytes = reinterpret_cast<const unsigned char*>(m_narrowDocument);
      length = std::strlen(m_narrowDocument);
    } else if (m_wideDocument != nullptr) {
      bytes = reinterpret_cast<const unsigned char*>(m_wideDocument);
      length = 2 * kz4::text::Utf16Length(m_wideDocument);
    }
    if (buffer == nullptr) {
      if (bytes == nullptr) {
        return true;  // nothing stored: the size stays as passed
      }
      if (type == KZ4XML_OUTPUT_RAW) {
        *size = static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX));
        return true;
      }
      const std::optional<uint32_t> required = RequiredLength(length);
      if (!required) {
        m_error.SetLastError(KZ4ER_INTERNAL_ERROR, kTextEncodeFailed);
        return false;
      }
      *size = *required;
      return true;
    }
    if (bytes == nullptr) {
      m_error.SetLastError(KZ4ER_XML_NO_DOCUMENT, nullptr);
      return false;
    }
    if (type == KZ4XML_OUTPUT_RAW) {
      const size_t copied = std::min<size_t>(length, *size);
      std::memcpy(buffer, bytes, copied);
      if (m_narrowDocument == nullptr) {
        *size = static_cast<uint32_t>(copied);
      }
      return true;
    }
    if (type == KZ4XML_OUTPUT_BASE64) {
      const std::optional<uint32_t> written = EncodeInto(bytes, length, buffer, *size);
      if (!written) {
        m_error.SetLastError(KZ4ER_INTERNAL_ERROR, kTextEncodeFailed);
        return false;
      }
      // The encoder asks for more room than it writes, so this holds only for a broken encoder.
      if (*written >= *size) {
        m_error.SetLastError(KZ4ER_BUFFER_TOO_SMALL, "Base64Encode buffer to small - kz4xml-808");
        *size = *written;
        return false;
      }
      *size = *written;
      return true;
    }
    return false;
  } catch (...) {
    m_error.SetLastError(KZ4ER_INTERNAL_ERROR, nullptr);
    return false;
  }
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::GetDocument", false);
}
