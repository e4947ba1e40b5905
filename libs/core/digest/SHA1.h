// SHA1: SHA-1 of bytes or of a whole file, given as five 32-bit words. Never throws: misuse marks
// the object corrupted (GetDigest then returns false) and file failures are described in Text().
#pragma once

#include <cstdint>
#include <string>

#include "CSHA.h"

class SHA1 {
 public:
  SHA1();
  virtual ~SHA1();

  // Starts a new message. Text() is left as it is.
  void Restart();

  // Adds bytes to the message. After GetDigest, or once corrupted, any non-empty addition marks
  // the object corrupted.
  void AddBytes(const unsigned char* data, unsigned length);
  void AddBytes(const char* data, unsigned length);

  // Single bytes and NUL-terminated text, added as AddBytes does.
  SHA1& operator<<(unsigned char byte);
  SHA1& operator<<(char byte);
  SHA1& operator<<(const char* text);

  // Pads the message on the first call and writes H0 to H4 to out[0..4]. Returns false and
  // writes nothing when the object is corrupted.
  bool GetDigest(unsigned* out);

  // Adds the whole content of the file at `path`. On failure Text() holds the reason (empty on
  // success); an empty or too long file also marks the object corrupted. Only a regular file on
  // a real file system is read: a device, FIFO or /proc or /sys file "doesn't exist".
  void InputFile(const char* path);
  // As InputFile, for a file named by a document: a file longer than maxBytes is too long and
  // none of it is added.
  void InputFile(const char* path, std::uint64_t maxBytes);

  // Empty after a successful InputFile, else its failure text.
  const std::string& Text() const;

 private:
  std::string m_text;
  CSHA m_digest{0};
  std::uint64_t m_lengthBytes;  // bytes added; 2^61 or more no longer fits the padding
  std::uint32_t m_h[5];         // the digest once computed
  bool m_computed;
  bool m_corrupted;
};
