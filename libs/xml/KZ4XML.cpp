// The document object: construction, error record, log, and loading a document.
#include "KZ4XML.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base64.h"
#include "BoundaryGuard.h"
#include "Utf.h"
#include "XmlDocumentEncoding.h"

// Both document pointers null means that no document is held. Clear and the destructor rely on
// this, since delete[] accepts null.
KZ4XML::KZ4XML()
    : m_spare1(false),
      m_spare2(false),
      m_wideDocument(nullptr),
      m_narrowDocument(nullptr),
      m_isAddress(false),
      m_log(nullptr) {}

// Frees the document buffers only. The log belongs to whoever passed it in.
KZ4XML::~KZ4XML() { Clear(); }

// Makes a deep copy of the document: the pointers start as null and the body allocates new
// buffers, so that each object frees its own. The log pointer is shared, and both objects write to
// the same log.
KZ4XML::KZ4XML(const KZ4XML& other)
    : m_result(other.m_result),
      m_spare1(other.m_spare1),
      m_spare2(other.m_spare2),
      m_wideDocument(nullptr),
      m_narrowDocument(nullptr),
      m_isAddress(other.m_isAddress),
      m_addressRead(other.m_addressRead),
      m_addressBytes(other.m_addressBytes),
      m_error(other.m_error),
      m_replacedBytes(other.m_replacedBytes),
      m_placeholders(other.m_placeholders),
      m_log(other.m_log) {
  // At most one of the two buffers is set, because each loader calls Clear and then stores one
  // form. No length is kept, so it is measured again up to the terminator.
  if (other.m_narrowDocument != nullptr) {
    StoreNarrow(other.m_narrowDocument, std::strlen(other.m_narrowDocument));
  } else if (other.m_wideDocument != nullptr) {
    StoreWide(other.m_wideDocument, kz4::text::Utf16Length(other.m_wideDocument));
  }
}

KZ4XML& KZ4XML::operator=(const KZ4XML& other) {
  if (this != &other) {
    // The copy is made before anything here is released. If an allocation throws, this object
    // still has its old document.
    KZ4XML copy(other);
    // Has to come before the assignments below: Clear resets m_addressRead and m_addressBytes, and
    // it leaves null pointers for the swaps to hand to the temporary, whose destructor then has
    // nothing to free.
    Clear();
    m_result = std::move(copy.m_result);
    m_spare1 = copy.m_spare1;
    m_spare2 = copy.m_spare2;
    std::swap(m_wideDocument, copy.m_wideDocument);
    std::swap(m_narrowDocument, copy.m_narrowDocument);
    m_isAddress = copy.m_isAddress;
    m_addressRead = copy.m_addressRead;
    m_addressBytes = std::move(copy.m_addressBytes);
    m_error = copy.m_error;
    m_replacedBytes = std::move(copy.m_replacedBytes);
    m_placeholders = std::move(copy.m_placeholders);
    m_log = copy.m_log;
  }
  return *this;
}

uint32_t KZ4XML::GetVersion() { return 1; }

bool KZ4XML::SetLastError(uint32_t code) {
  m_error.SetLastError(code, nullptr);
  return true;
}

uint32_t KZ4XML::GetLastError() { return m_error.GetLastError(); }

uint32_t KZ4XML::GetLastErrorDescription(uint32_t* size, char* buffer) {
  return m_error.GetLastErrorDescription(size, buffer);
}

// Keeps the pointer without taking ownership, so the log must outlive this object and its copies,
// or be replaced first. Null turns logging off.
bool KZ4XML::SetLogFile(KZ4LogFile* log) {
  m_log = log;
  return true;
}

void KZ4XML::Log(const char* format, ...) {
  if (m_log == nullptr) {
    return;
  }
  va_list args;
  va_start(args, format);
  m_log->LogV(format, args);
  va_end(args);
}

// The pointers are set to null after deletion, so a second call does no harm, and neither does a
// store that throws afterwards.
void KZ4XML::Clear() {
  delete[] m_wideDocument;
  m_wideDocument = nullptr;
  delete[] m_narrowDocument;
  m_narrowDocument = nullptr;
  m_addressRead = false;
  m_addressBytes.reset();
}

// Overwrites the pointer without freeing what it held, so callers run Clear first. The length
// leaves out the terminator, which is added here.
void KZ4XML::StoreNarrow(const char* bytes, size_t length) {
  m_narrowDocument = new char[length + 1];
  // An empty vector may give a null data pointer, and memcpy must not receive one even for zero
  // bytes.
  if (length != 0) {
    std::memcpy(m_narrowDocument, bytes, length);
  }
  m_narrowDocument[length] = '\0';
}

// The length counts UTF-16 units, not bytes: three units allocate four and copy six bytes.
void KZ4XML::StoreWide(const char16_t* units, size_t length) {
  m_wideDocument = new char16_t[length + 1];
  if (length != 0) {
    std::memcpy(m_wideDocument, units, length * sizeof(char16_t));
  }
  m_wideDocument[length] = u'\0';
}

// Refused options and a null text return before Clear, so the earlier document survives them.
// Later failures, such as bad base64 or an unknown type, leave the object without a document. The
// handler around the whole body also catches failed allocations.
bool KZ4XML::SetXMLDocument(int type, const char* text, bool namespaces, bool validation) try {
  Log("SetXMLDocument called");
  if (namespaces || validation) {
    m_error.SetLastError(KZ4ER_NOT_IMPLEMENTED, nullptr);
    Log("KZ4XML::SetXMLDocument,line %d - NOT IMPLEMENTED YET", 1911);
    return false;
  }
  if (text == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    Log("KZ4XML::SetXMLDocument,line %d - INVALID ARGUMENT", 1918);
    return false;
  }
  // Frees the old document before the text is read, so the text must not point into it.
  Clear();
  const size_t length = std::strlen(text);
  switch (type) {
    case KZ4XML_BASE64CONTENT: {
      // The document itself is not logged: signed documents can be confidential.
      Log("KZ4XML_BASE64CONTENT mode...");
      Log("Required buf len = %zu; calculated len = %zu", length, length);
      m_isAddress = false;
      // Decode counts in int, so a greater length would not survive the casts below.
      if (length > INT32_MAX) {
        m_error.SetLastError(KZ4ER_INTERNAL_ERROR, "Unable to decode base64 argument (kz4xml-810)");
        Log("KZ4XML::SetXMLDocument,line %d - Unable to decode base64 argument (kz4xml-810)", 1971);
        return false;
      }
      // Base64 turns four characters into at most three bytes, so the input's length is always
      // enough: eight characters need six bytes, and nine are reserved.
      std::vector<char> decoded(length + 1, '\0');
      int decodedLength = static_cast<int>(length);
      if (!kz4::base64::Decode(text, static_cast<int>(length),
                               reinterpret_cast<uint8_t*>(decoded.data()), &decodedLength)) {
        m_error.SetLastError(KZ4ER_INVALID_ARGUMENT,
                             "Unable to decode base64 argument (kz4xml-794)");
        Log("KZ4XML::SetXMLDocument,line %d - Unable to decode base64 argument (kz4xml-794)", 1961);
        return false;
      }
      // A document in UTF-16 with its byte-order mark is kept as the same characters in UTF-8:
      // the stored text ends at its first zero byte.
      const std::string_view bytes(decoded.data(), static_cast<size_t>(decodedLength));
      // The condition asks whether there is a converted text, not whether it is empty. Without
      // one, the decoded bytes are stored as they are.
      if (const std::optional<std::string> utf8 = kz4::xml::Utf16DocumentAsUtf8(bytes)) {
        StoreNarrow(utf8->data(), utf8->size());
      } else {
        StoreNarrow(bytes.data(), bytes.size());
      }
      Log("Base64Decode finished - output: %d bytes", decodedLength);
      m_error.SetLastError(KZ4ER_OK, nullptr);
      break;
    }
    // An address and a document are stored alike, and only m_isAddress tells them apart. Nothing
    // is fetched from the address here.
    case KZ4XML_XMLCONTENT:
    case KZ4XML_URL:
      m_isAddress = type == KZ4XML_URL;
      StoreNarrow(text, length);
      m_error.SetLastError(KZ4ER_OK, nullptr);
      break;
    default:
      m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
      break;
  }
  // Each path that reaches this point has set the error record, so the code read here is from this
  // call and not an earlier one.
  const bool stored = m_error.GetLastError() == KZ4ER_OK;
  Log(stored ? "SetXMLDocument finished with 'true'" : "SetXMLDocument finished with 'false'");
  return stored;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::SetXMLDocument", false);
}

bool KZ4XML::SetXMLDocument(int type, const char16_t* text, bool namespaces, bool validation) try {
  if (namespaces || validation) {
    m_error.SetLastError(KZ4ER_NOT_IMPLEMENTED, nullptr);
    Log("KZ4XML::SetXMLDocument,line %d - NOT IMPLEMENTED YET", 1405);
    return false;
  }
  if (text == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    Log("KZ4XML::SetXMLDocument,line %d - INVALID ARGUMENT", 1412);
    return false;
  }
  Clear();
  // The type is checked after Clear, so an unsupported one also drops the earlier document.
  if (type == KZ4XML_XMLCONTENT || type == KZ4XML_URL) {
    m_isAddress = type == KZ4XML_URL;
    StoreWide(text, kz4::text::Utf16Length(text));
    m_error.SetLastError(KZ4ER_OK, nullptr);
  } else {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);  // base64 has no UTF-16 form
  }
  const bool stored = m_error.GetLastError() == KZ4ER_OK;
  Log(stored ? "SetXMLDocument finished with 'true'" : "SetXMLDocument finished with 'false'");
  return stored;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XML::SetXMLDocument", false);
}

// Reads the file behind the descriptor from its start and leaves both the descriptor open and its
// offset unchanged, as pread takes explicit positions. The document held so far is replaced only
// after the whole file has been read.
bool KZ4XML::ReadXMLFile(int fileDescriptor) {
  struct stat info {};
  if (::fstat(fileDescriptor, &info) != 0 || info.st_size < 0) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return false;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(info.st_size));
  size_t done = 0;
  // pread may return less than was asked for, so reading goes on from where it stopped. An empty
  // file skips the loop and is stored as an empty text.
  while (done < bytes.size()) {
    const ssize_t n =
        ::pread(fileDescriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    // Zero means that the file became shorter after fstat measured it; a partly read document is
    // not accepted.
    if (n <= 0) {
      m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  const auto startsWith = [&bytes](std::initializer_list<unsigned char> mark) {
    // The size is compared first, so that std::equal does not read past the end of a short file.
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
  };
  const bool utf16Mark = startsWith({0xFE, 0xFF}) || startsWith({0xFF, 0xFE});
  if (bytes.size() == 2 && utf16Mark) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);  // a mark and nothing behind it
    return false;
  }
  Clear();
  // The three mark bytes are left out of the stored text. A file holding nothing else gives an
  // empty document.
  if (bytes.size() > 2 && startsWith({0xEF, 0xBB, 0xBF})) {
    StoreNarrow(reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3);
  } else if (bytes.size() > 2 && utf16Mark) {
    const bool bigEndian = bytes[0] == 0xFE;
    // The mark's two bytes are taken off and the rest is halved: eight bytes give three units. The
    // highest index read below, 3 + 2 * i, thus stays inside the buffer.
    std::u16string units((bytes.size() - 2) / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
      const unsigned char first = bytes[2 + 2 * i], second = bytes[3 + 2 * i];
      // Builds the unit by value, whatever the machine's own byte order. After FE FF the bytes 00
      // 3C give 0x003C, "<"; after FF FE the same unit is stored as 3C 00.
      units[i] = bigEndian ? static_cast<char16_t>((first << 8) | second)
                           : static_cast<char16_t>((second << 8) | first);
    }
    StoreWide(units.data(), units.size());
  } else {
    StoreNarrow(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
}

// Leaves the buffer unwritten, so a caller must look at the result before reading it.
bool KZ4XML::GetSchemaList(char* /*buffer*/) {
  m_error.SetLastError(KZ4ER_NOT_IMPLEMENTED, nullptr);
  return false;
}

bool KZ4XML::SetSchemaLocation(const char* /*namespaceUri*/, const char* /*location*/) {
  m_error.SetLastError(KZ4ER_NOT_IMPLEMENTED, nullptr);
  return false;
}

bool KZ4XML::SchemaValidation() {
  m_error.SetLastError(KZ4ER_NOT_IMPLEMENTED, nullptr);
  return false;
}
