// Lets a process learn which documents its libraries read by address while a record lives: every
// document that a library reads whole from a "file:///", "http://" or "https://" address, or
// digests from a file, is handed to the record's note with the address or path it was read from
// and its bytes as read. The web host shows the user the digest of exactly those bytes before a
// signature over them is made. The record is process-wide, as the reads may run on a library's
// own threads; records do not nest.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace kz4::files {

class DocumentReadRecord {
 public:
  using Note = std::function<void(std::string_view source, const unsigned char* bytes, size_t size)>;

  explicit DocumentReadRecord(Note note);
  ~DocumentReadRecord();
  DocumentReadRecord(const DocumentReadRecord&) = delete;
  DocumentReadRecord& operator=(const DocumentReadRecord&) = delete;

  static bool Active();
  // Hands the document to the living record's note; nothing without one.
  static void Read(std::string_view source, const unsigned char* bytes, size_t size);
};

}  // namespace kz4::files
