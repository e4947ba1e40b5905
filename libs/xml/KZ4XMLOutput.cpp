// Hands the stored document to the caller as raw bytes or base64, reading it from a local file
// or over HTTP when the object holds an address.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AddressReader.h"
#include "Base64.h"
#include "BoundaryGuard.h"
#include "KZ4File.h"
#include "KZ4XML.h"
#include "KZ4XMLCodes.h"
#include "RegularFile.h"
#include "Utf.h"
#include "WholeFile.h"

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

// Reads up to `count` bytes, stopping early at the end of the file; nothing on a read error.
std::optional<size_t> ReadUpTo(kz4::files::RegularFile& file, unsigned char* into, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = file.Read(into + done, count - done);
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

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
      if (named && named->scheme == kz4::address::Scheme::kFile) {
        const std::optional<std::string> path = named->target;
        kz4::files::RegularFile file(path ? path->c_str() : nullptr);
        // A document file is read within the same bound as a downloaded one.
        const std::optional<size_t> fileSize =
            file.IsOpen() && file.Length() <= kz4::files::DocumentSizeCap()
                ? std::optional<size_t>(static_cast<size_t>(file.Length()))
                : std::nullopt;
        if (!path || !fileSize) {
          m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
          return false;
        }
        if (buffer == nullptr) {
          if (type == KZ4XML_OUTPUT_RAW) {
            *size = static_cast<uint32_t>(*fileSize);
          } else if (type == KZ4XML_OUTPUT_BASE64) {
            const std::optional<uint32_t> required = RequiredLength(*fileSize);
            if (!required) {
              m_error.SetLastError(KZ4ER_INTERNAL_ERROR, kFileEncodeFailed);
              return false;
            }
            *size = *required + 1;
          }
          return true;
        }
        if (type == KZ4XML_OUTPUT_RAW) {
          const std::optional<size_t> read = ReadUpTo(file, buffer, std::min<size_t>(*fileSize, *size));
          if (!read) {
            m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
            return false;
          }
          *size = static_cast<uint32_t>(*read);
        } else if (type == KZ4XML_OUTPUT_BASE64) {
          std::vector<unsigned char> bytes(*fileSize);
          const std::optional<size_t> read = ReadUpTo(file, bytes.data(), bytes.size());
          if (!read) {
            m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, "kz4xml-712");
            return false;
          }
          const std::optional<uint32_t> written = EncodeInto(bytes.data(), *read, buffer, *size);
          if (!written) {
            m_error.SetLastError(KZ4ER_INTERNAL_ERROR, kFileEncodeFailed);
            return false;
          }
          *size = *written;
        }
        return true;
      }
      if (named && named->scheme == kz4::address::Scheme::kHttp) {
        // The downloader takes the scheme in lower case only, as the reader hands it on.
        const std::string& web = named->target;
        int32_t length = Capacity(*size);
        KZ4File http;
        if (!http.GetFileViaHttp(web.c_str(), &length, buffer)) {
          m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
          return false;
        }
        *size = static_cast<uint32_t>(length);
        m_error.SetLastError(KZ4ER_OK, nullptr);
        return true;
      }
      m_error.SetLastError(KZ4ER_XML_PROTOCOL_NOT_SUPPORTED, nullptr);
      return false;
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
