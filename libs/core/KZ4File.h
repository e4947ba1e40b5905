// Reads documents, certificates and revocation lists from local paths and HTTP addresses, runs
// HTTP request sessions, and converts between bytes, base64 and hex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "HttpSession.h"
#include "KZ4CoreExport.h"
#include "KZ4Error.h"

class KZ4CORE_API KZ4File {
 public:
  KZ4File();
  ~KZ4File();
  KZ4File(const KZ4File& other);
  KZ4File& operator=(const KZ4File& other);

  // The status word: 0x20000000 from construction on.
  uint32_t GetLastError();
  // The error record that the HTTP download writes.
  const KZ4Error& ErrorRecord() const { return m_error; }

  // Local files. Results: the file's length, or -1 (cannot be opened), -2 (not opened), -3 (empty,
  // no length, or 2 GiB and more), -4 (short read), -5 (failure while sizing or reading).
  int32_t GetFileViaPath(const char* path, std::vector<unsigned char>& bytes);
  // Copies the file into the buffer when *length holds it; sets *length to the file's length.
  int32_t GetFileViaPath(const char* path, int32_t* length, unsigned char* buffer);

  // Base64 with the suite's line rules. Results: bytes or characters written, the required size
  // (when *length is smaller; nothing converted), or -1 (nothing to convert), -2 (no required
  // size), -3 (conversion failed; *length holds the required size).
  int32_t base64Decode(const char* text, unsigned char* buffer, int32_t* length);
  int32_t base64Encode(const unsigned char* bytes, int32_t count, char* buffer, int32_t* length);

  // Upper-case hex of the bytes, written over the text's first characters when it is long enough.
  // Returns twice the byte count.
  int32_t bin2str(const std::vector<unsigned char>& bytes, std::string& text);
  // Upper-cases the text in place and forms one byte from each two characters, written over the
  // vector's first elements when it is long enough. Returns the number of bytes formed.
  int32_t str2bin(std::string& text, std::vector<unsigned char>& bytes);

  bool isItFile(const char* text);  // "file:///" and something behind it, any case
  bool isItHttp(const char* text);  // "http://" and something behind it, any case

  // Digest of the bytes: algorithm 0 SHA-1, 1 SHA-256, 3 SHA-512, written over the vector's first
  // elements when it is long enough. Returns the digest length, or -1 for another algorithm.
  int32_t mysha1(const unsigned char* bytes, int32_t count, int32_t algorithm,
                 std::vector<unsigned char>& digest);

  // One-shot GET of an "http://" or "https://" address (status 200 and a Content-Length of at
  // least 1 required). True with the body.
  bool GetFileViaHttp(const char* address, std::vector<unsigned char>& body);
  // The same within a time limit for the whole exchange (CRL fetches give up after 5 s).
  bool GetFileViaHttp(const char* address, std::vector<unsigned char>& body,
                      long timeoutMilliseconds);
  // Sets *length to the body's length and copies the body when *length held it.
  bool GetFileViaHttp(const char* address, int32_t* length, unsigned char* buffer);

  // The HTTP session, as HttpSession gives it.
  int32_t Open(const char* address);
  int32_t Request(const std::vector<unsigned char>& body, std::vector<unsigned char>& answer,
                  const char* headers, const char* verb);
  int32_t Close();

 private:
  // Fetches the address; false (with the error record set) unless the body can be handed out.
  bool Download(const char* address, std::vector<unsigned char>& body,
                long timeoutMilliseconds = 0);

  uint32_t m_status;
  KZ4Error m_error;
  HttpSession m_session;
};
