// CSHA: one SHA-1, SHA-256, SHA-384 or SHA-512 digest at a time, the method chosen when the
// object is made. Misuse throws std::runtime_error; the object is left as it was.
#pragma once

#include <cstdint>
#include <memory>

class CSHA {
 public:
  // Method 0 SHA-1, 1 SHA-256, 2 SHA-384, 3 SHA-512; any other throws std::runtime_error.
  explicit CSHA(std::int32_t method);
  ~CSHA();
  // A copy carries on from the same point of the message; the two are independent afterwards.
  CSHA(const CSHA& other);
  CSHA& operator=(const CSHA& other);

  // Hashes `length` bytes. A length of 0 still counts as data added (the empty message).
  // Throws std::runtime_error for a negative length.
  void AddData(const unsigned char* data, std::int32_t length);

  // Writes the digest to `out` (20, 32, 48 or 64 bytes by method) and starts over for the
  // next message. Throws std::runtime_error when nothing was added since the last digest.
  void FinalDigest(unsigned char* out);

 private:
  struct Context;  // the OpenSSL digest context

  void Reset();

  std::int32_t m_method;
  bool m_dataAdded = false;
  std::unique_ptr<Context> m_context;
};
