// CSHA: one SHA-1, SHA-256, SHA-384 or SHA-512 digest at a time, the method chosen when the
// object is made. Misuse throws std::runtime_error; the object is left as it was.
#pragma once

#include <cstdint>

class CSHA {
 public:
  // Method 0 SHA-1, 1 SHA-256, 2 SHA-384, 3 SHA-512; any other throws std::runtime_error.
  explicit CSHA(std::int32_t method);

  // Hashes `length` bytes. A length of 0 still counts as data added (the empty message).
  // Throws std::runtime_error for a negative length.
  void AddData(const unsigned char* data, std::int32_t length);

  // Writes the digest to `out` (20, 32, 48 or 64 bytes by method) and starts over for the
  // next message. Throws std::runtime_error when nothing was added since the last digest.
  void FinalDigest(unsigned char* out);

 private:
  void Reset();
  void AddData32(const unsigned char* data, std::uint32_t length);
  void AddData64(const unsigned char* data, std::uint32_t length);
  void Final32(unsigned char* out);
  void Final64(unsigned char* out);
  void Transform32();  // SHA-1 or SHA-256 by method
  void TransformSha1();
  void TransformSha256();
  void TransformSha512();

  std::int32_t m_method;
  std::uint32_t m_dataAdded;
  std::uint32_t m_state32[8];
  std::uint32_t m_bitCount32[2];  // [0] low, [1] high
  unsigned char m_block[128];
  std::uint64_t m_state64[8];
  std::uint64_t m_bitCount64[2];  // [0] low, [1] high
};
