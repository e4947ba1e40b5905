#include "CSHA.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Initial hash values and round constants of FIPS 180-4 (sections 4.2 and 5.3).
constexpr std::uint32_t kInitSha1[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};

constexpr std::uint32_t kInitSha256[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr std::uint64_t kInitSha384[8] = {
    0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
    0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL,
};

constexpr std::uint64_t kInitSha512[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

constexpr std::uint32_t kK256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint64_t kK512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

std::uint32_t LoadBe32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::uint64_t LoadBe64(const unsigned char* p) {
  return (std::uint64_t{LoadBe32(p)} << 32) | LoadBe32(p + 4);
}

void StoreBe32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

void StoreBe64(unsigned char* p, std::uint64_t v) {
  StoreBe32(p, static_cast<std::uint32_t>(v >> 32));
  StoreBe32(p + 4, static_cast<std::uint32_t>(v));
}

// Choose and majority are the same for both word sizes.
template <typename T>
T Ch(T x, T y, T z) {
  return (x & y) ^ (~x & z);
}

template <typename T>
T Maj(T x, T y, T z) {
  return (x & y) ^ (x & z) ^ (y & z);
}

std::uint32_t Sigma0_256(std::uint32_t x) {
  return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
std::uint32_t Sigma1_256(std::uint32_t x) {
  return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
std::uint32_t sigma0_256(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
std::uint32_t sigma1_256(std::uint32_t x) {
  return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}

std::uint64_t Sigma0_512(std::uint64_t x) {
  return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39);
}
std::uint64_t Sigma1_512(std::uint64_t x) {
  return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41);
}
std::uint64_t sigma0_512(std::uint64_t x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
std::uint64_t sigma1_512(std::uint64_t x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }

// Word t of the SHA-1 schedule, from a ring of the last 16. Working it out inside the round loops
// keeps it scalar: a separate 80-word expansion loop is vectorized by the compiler into slower
// code.
std::uint32_t Sha1Word(std::uint32_t* w, int t) {
  if (t >= 16) {
    w[t & 15] = std::rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
  }
  return w[t & 15];
}

// One SHA-1 round; `fkw` is the round function plus constant plus schedule word.
void Sha1Step(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
              std::uint32_t& e, std::uint32_t fkw) {
  const std::uint32_t temp = std::rotl(a, 5) + e + fkw;
  e = d;
  d = c;
  c = std::rotl(b, 30);
  b = a;
  a = temp;
}

}  // namespace

// One round with the working variables renamed instead of moved: the new `a` lands in `h` and the
// new `e` in `d`, so the next round is called with the names rotated by one.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i)                                 \
  do {                                                                          \
    const std::uint32_t t1 = h + Sigma1_256(e) + Ch(e, f, g) + kK256[i] + w[i]; \
    d += t1;                                                                    \
    h = t1 + Sigma0_256(a) + Maj(a, b, c);                                      \
  } while (0)

#define SHA512_ROUND(a, b, c, d, e, f, g, h, i)                                 \
  do {                                                                          \
    const std::uint64_t t1 = h + Sigma1_512(e) + Ch(e, f, g) + kK512[i] + w[i]; \
    d += t1;                                                                    \
    h = t1 + Sigma0_512(a) + Maj(a, b, c);                                      \
  } while (0)

CSHA::CSHA(std::int32_t method) : m_method(method) {
  if (method < 0 || method > 3) {
    throw std::runtime_error("FileDigest ERROR: in CSHA() Constructor, Illegal Method " +
                             std::to_string(method) + "!");
  }
  Reset();
}

void CSHA::AddData(const unsigned char* data, std::int32_t length) {
  if (length < 0) {
    throw std::runtime_error("FileDigest ERROR: in CSHA::AddData(), Data Length should be >= 0!");
  }
  if (m_method <= 1) {
    AddData32(data, static_cast<std::uint32_t>(length));
  } else {
    AddData64(data, static_cast<std::uint32_t>(length));
  }
  m_dataAdded = 1;
}

void CSHA::FinalDigest(unsigned char* out) {
  if (m_dataAdded == 0) {
    throw std::runtime_error(
        "FileDigest ERROR: in CSHA::FinalDigest(), No data Added before call!");
  }
  if (m_method <= 1) {
    Final32(out);
  } else {
    Final64(out);
  }
  Reset();
}

void CSHA::Reset() {
  m_dataAdded = 0;
  std::memset(m_state32, 0, sizeof m_state32);
  std::memset(m_bitCount32, 0, sizeof m_bitCount32);
  std::memset(m_block, 0, sizeof m_block);
  std::memset(m_state64, 0, sizeof m_state64);
  std::memset(m_bitCount64, 0, sizeof m_bitCount64);
  switch (m_method) {
    case 0:
      std::memcpy(m_state32, kInitSha1, sizeof kInitSha1);
      break;
    case 1:
      std::memcpy(m_state32, kInitSha256, sizeof kInitSha256);
      break;
    case 2:
      std::memcpy(m_state64, kInitSha384, sizeof kInitSha384);
      break;
    default:
      std::memcpy(m_state64, kInitSha512, sizeof kInitSha512);
      break;
  }
}

void CSHA::AddData32(const unsigned char* data, std::uint32_t length) {
  const std::uint32_t index = (m_bitCount32[0] >> 3) & 63;
  // 8 * length needs up to 34 bits: the low 32 go to the low word with carry, the rest above.
  const std::uint64_t bits = std::uint64_t{length} << 3;
  const std::uint32_t oldLow = m_bitCount32[0];
  m_bitCount32[0] += static_cast<std::uint32_t>(bits);
  if (m_bitCount32[0] < oldLow) {
    ++m_bitCount32[1];
  }
  m_bitCount32[1] += static_cast<std::uint32_t>(bits >> 32);
  if (length == 0) {
    return;
  }

  std::uint32_t done = 0;
  if (index != 0) {
    const std::uint32_t room = 64 - index;
    if (length < room) {
      std::memcpy(m_block + index, data, length);
      return;
    }
    std::memcpy(m_block + index, data, room);
    Transform32();
    done = room;
  }
  for (; length - done >= 64; done += 64) {
    std::memcpy(m_block, data + done, 64);
    Transform32();
  }
  if (done < length) {
    std::memcpy(m_block, data + done, length - done);
  }
}

void CSHA::AddData64(const unsigned char* data, std::uint32_t length) {
  const std::uint32_t index = static_cast<std::uint32_t>(m_bitCount64[0] >> 3) & 127;
  const std::uint64_t bits = std::uint64_t{length} << 3;
  m_bitCount64[0] += bits;
  if (m_bitCount64[0] < bits) {
    ++m_bitCount64[1];
  }
  if (length == 0) {
    return;
  }

  std::uint32_t done = 0;
  if (index != 0) {
    const std::uint32_t room = 128 - index;
    if (length < room) {
      std::memcpy(m_block + index, data, length);
      return;
    }
    std::memcpy(m_block + index, data, room);
    TransformSha512();
    done = room;
  }
  for (; length - done >= 128; done += 128) {
    std::memcpy(m_block, data + done, 128);
    TransformSha512();
  }
  if (done < length) {
    std::memcpy(m_block, data + done, length - done);
  }
}

void CSHA::Final32(unsigned char* out) {
  std::uint32_t index = (m_bitCount32[0] >> 3) & 63;
  m_block[index++] = 0x80;
  if (64 - index < 8) {
    // No room left for the length: it goes into one more block.
    std::memset(m_block + index, 0, 64 - index);
    Transform32();
    std::memset(m_block, 0, 56);
  } else {
    std::memset(m_block + index, 0, 56 - index);
  }
  StoreBe32(m_block + 56, m_bitCount32[1]);
  StoreBe32(m_block + 60, m_bitCount32[0]);
  const int words = m_method == 0 ? 5 : 8;
  Transform32();
  for (int i = 0; i < words; ++i) {
    StoreBe32(out + 4 * i, m_state32[i]);
  }
}

void CSHA::Final64(unsigned char* out) {
  std::uint32_t index = static_cast<std::uint32_t>(m_bitCount64[0] >> 3) & 127;
  m_block[index++] = 0x80;
  if (128 - index < 16) {
    std::memset(m_block + index, 0, 128 - index);
    TransformSha512();
    std::memset(m_block, 0, 112);
  } else {
    std::memset(m_block + index, 0, 112 - index);
  }
  StoreBe64(m_block + 112, m_bitCount64[1]);
  StoreBe64(m_block + 120, m_bitCount64[0]);
  TransformSha512();
  // SHA-384 is SHA-512 with other initial values, cut to six words.
  const int words = m_method == 2 ? 6 : 8;
  for (int i = 0; i < words; ++i) {
    StoreBe64(out + 8 * i, m_state64[i]);
  }
}

void CSHA::Transform32() {
  if (m_method == 0) {
    TransformSha1();
  } else {
    TransformSha256();
  }
}

void CSHA::TransformSha1() {
  std::uint32_t w[16];
  for (int t = 0; t < 16; ++t) {
    w[t] = LoadBe32(m_block + 4 * t);
  }
  std::uint32_t a = m_state32[0];
  std::uint32_t b = m_state32[1];
  std::uint32_t c = m_state32[2];
  std::uint32_t d = m_state32[3];
  std::uint32_t e = m_state32[4];
  for (int t = 0; t < 20; ++t) {
    Sha1Step(a, b, c, d, e, ((b & c) | (~b & d)) + 0x5a827999 + Sha1Word(w, t));
  }
  for (int t = 20; t < 40; ++t) {
    Sha1Step(a, b, c, d, e, (b ^ c ^ d) + 0x6ed9eba1 + Sha1Word(w, t));
  }
  for (int t = 40; t < 60; ++t) {
    Sha1Step(a, b, c, d, e, ((b & c) | (b & d) | (c & d)) + 0x8f1bbcdc + Sha1Word(w, t));
  }
  for (int t = 60; t < 80; ++t) {
    Sha1Step(a, b, c, d, e, (b ^ c ^ d) + 0xca62c1d6 + Sha1Word(w, t));
  }
  m_state32[0] += a;
  m_state32[1] += b;
  m_state32[2] += c;
  m_state32[3] += d;
  m_state32[4] += e;
}

void CSHA::TransformSha256() {
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t) {
    w[t] = LoadBe32(m_block + 4 * t);
  }
  for (int t = 16; t < 64; ++t) {
    w[t] = sigma1_256(w[t - 2]) + w[t - 7] + sigma0_256(w[t - 15]) + w[t - 16];
  }
  std::uint32_t a = m_state32[0];
  std::uint32_t b = m_state32[1];
  std::uint32_t c = m_state32[2];
  std::uint32_t d = m_state32[3];
  std::uint32_t e = m_state32[4];
  std::uint32_t f = m_state32[5];
  std::uint32_t g = m_state32[6];
  std::uint32_t h = m_state32[7];
  SHA256_ROUND(a, b, c, d, e, f, g, h, 0);
  SHA256_ROUND(h, a, b, c, d, e, f, g, 1);
  SHA256_ROUND(g, h, a, b, c, d, e, f, 2);
  SHA256_ROUND(f, g, h, a, b, c, d, e, 3);
  SHA256_ROUND(e, f, g, h, a, b, c, d, 4);
  SHA256_ROUND(d, e, f, g, h, a, b, c, 5);
  SHA256_ROUND(c, d, e, f, g, h, a, b, 6);
  SHA256_ROUND(b, c, d, e, f, g, h, a, 7);
  SHA256_ROUND(a, b, c, d, e, f, g, h, 8);
  SHA256_ROUND(h, a, b, c, d, e, f, g, 9);
  SHA256_ROUND(g, h, a, b, c, d, e, f, 10);
  SHA256_ROUND(f, g, h, a, b, c, d, e, 11);
  SHA256_ROUND(e, f, g, h, a, b, c, d, 12);
  SHA256_ROUND(d, e, f, g, h, a, b, c, 13);
  SHA256_ROUND(c, d, e, f, g, h, a, b, 14);
  SHA256_ROUND(b, c, d, e, f, g, h, a, 15);
  SHA256_ROUND(a, b, c, d, e, f, g, h, 16);
  SHA256_ROUND(h, a, b, c, d, e, f, g, 17);
  SHA256_ROUND(g, h, a, b, c, d, e, f, 18);
  SHA256_ROUND(f, g, h, a, b, c, d, e, 19);
  SHA256_ROUND(e, f, g, h, a, b, c, d, 20);
  SHA256_ROUND(d, e, f, g, h, a, b, c, 21);
  SHA256_ROUND(c, d, e, f, g, h, a, b, 22);
  SHA256_ROUND(b, c, d, e, f, g, h, a, 23);
  SHA256_ROUND(a, b, c, d, e, f, g, h, 24);
  SHA256_ROUND(h, a, b, c, d, e, f, g, 25);
  SHA256_ROUND(g, h, a, b, c, d, e, f, 26);
  SHA256_ROUND(f, g, h, a, b, c, d, e, 27);
  SHA256_ROUND(e, f, g, h, a, b, c, d, 28);
  SHA256_ROUND(d, e, f, g, h, a, b, c, 29);
  SHA256_ROUND(c, d, e, f, g, h, a, b, 30);
  SHA256_ROUND(b, c, d, e, f, g, h, a, 31);
  SHA256_ROUND(a, b, c, d, e, f, g, h, 32);
  SHA256_ROUND(h, a, b, c, d, e, f, g, 33);
  SHA256_ROUND(g, h, a, b, c, d, e, f, 34);
  SHA256_ROUND(f, g, h, a, b, c, d, e, 35);
  SHA256_ROUND(e, f, g, h, a, b, c, d, 36);
  SHA256_ROUND(d, e, f, g, h, a, b, c, 37);
  SHA256_ROUND(c, d, e, f, g, h, a, b, 38);
  SHA256_ROUND(b, c, d, e, f, g, h, a, 39);
  SHA256_ROUND(a, b, c, d, e, f, g, h, 40);
  SHA256_ROUND(h, a, b, c, d, e, f, g, 41);
  SHA256_ROUND(g, h, a, b, c, d, e, f, 42);
  SHA256_ROUND(f, g, h, a, b, c, d, e, 43);
  SHA256_ROUND(e, f, g, h, a, b, c, d, 44);
  SHA256_ROUND(d, e, f, g, h, a, b, c, 45);
  SHA256_ROUND(c, d, e, f, g, h, a, b, 46);
  SHA256_ROUND(b, c, d, e, f, g, h, a, 47);
  SHA256_ROUND(a, b, c, d, e, f, g, h, 48);
  SHA256_ROUND(h, a, b, c, d, e, f, g, 49);
  SHA256_ROUND(g, h, a, b, c, d, e, f, 50);
  SHA256_ROUND(f, g, h, a, b, c, d, e, 51);
  SHA256_ROUND(e, f, g, h, a, b, c, d, 52);
  SHA256_ROUND(d, e, f, g, h, a, b, c, 53);
  SHA256_ROUND(c, d, e, f, g, h, a, b, 54);
  SHA256_ROUND(b, c, d, e, f, g, h, a, 55);
  SHA256_ROUND(a, b, c, d, e, f, g, h, 56);
  SHA256_ROUND(h, a, b, c, d, e, f, g, 57);
  SHA256_ROUND(g, h, a, b, c, d, e, f, 58);
  SHA256_ROUND(f, g, h, a, b, c, d, e, 59);
  SHA256_ROUND(e, f, g, h, a, b, c, d, 60);
  SHA256_ROUND(d, e, f, g, h, a, b, c, 61);
  SHA256_ROUND(c, d, e, f, g, h, a, b, 62);
  SHA256_ROUND(b, c, d, e, f, g, h, a, 63);
  m_state32[0] += a;
  m_state32[1] += b;
  m_state32[2] += c;
  m_state32[3] += d;
  m_state32[4] += e;
  m_state32[5] += f;
  m_state32[6] += g;
  m_state32[7] += h;
}

void CSHA::TransformSha512() {
  std::uint64_t w[80];
  for (int t = 0; t < 16; ++t) {
    w[t] = LoadBe64(m_block + 8 * t);
  }
  for (int t = 16; t < 80; ++t) {
    w[t] = sigma1_512(w[t - 2]) + w[t - 7] + sigma0_512(w[t - 15]) + w[t - 16];
  }
  std::uint64_t a = m_state64[0];
  std::uint64_t b = m_state64[1];
  std::uint64_t c = m_state64[2];
  std::uint64_t d = m_state64[3];
  std::uint64_t e = m_state64[4];
  std::uint64_t f = m_state64[5];
  std::uint64_t g = m_state64[6];
  std::uint64_t h = m_state64[7];
  SHA512_ROUND(a, b, c, d, e, f, g, h, 0);
  SHA512_ROUND(h, a, b, c, d, e, f, g, 1);
  SHA512_ROUND(g, h, a, b, c, d, e, f, 2);
  SHA512_ROUND(f, g, h, a, b, c, d, e, 3);
  SHA512_ROUND(e, f, g, h, a, b, c, d, 4);
  SHA512_ROUND(d, e, f, g, h, a, b, c, 5);
  SHA512_ROUND(c, d, e, f, g, h, a, b, 6);
  SHA512_ROUND(b, c, d, e, f, g, h, a, 7);
  SHA512_ROUND(a, b, c, d, e, f, g, h, 8);
  SHA512_ROUND(h, a, b, c, d, e, f, g, 9);
  SHA512_ROUND(g, h, a, b, c, d, e, f, 10);
  SHA512_ROUND(f, g, h, a, b, c, d, e, 11);
  SHA512_ROUND(e, f, g, h, a, b, c, d, 12);
  SHA512_ROUND(d, e, f, g, h, a, b, c, 13);
  SHA512_ROUND(c, d, e, f, g, h, a, b, 14);
  SHA512_ROUND(b, c, d, e, f, g, h, a, 15);
  SHA512_ROUND(a, b, c, d, e, f, g, h, 16);
  SHA512_ROUND(h, a, b, c, d, e, f, g, 17);
  SHA512_ROUND(g, h, a, b, c, d, e, f, 18);
  SHA512_ROUND(f, g, h, a, b, c, d, e, 19);
  SHA512_ROUND(e, f, g, h, a, b, c, d, 20);
  SHA512_ROUND(d, e, f, g, h, a, b, c, 21);
  SHA512_ROUND(c, d, e, f, g, h, a, b, 22);
  SHA512_ROUND(b, c, d, e, f, g, h, a, 23);
  SHA512_ROUND(a, b, c, d, e, f, g, h, 24);
  SHA512_ROUND(h, a, b, c, d, e, f, g, 25);
  SHA512_ROUND(g, h, a, b, c, d, e, f, 26);
  SHA512_ROUND(f, g, h, a, b, c, d, e, 27);
  SHA512_ROUND(e, f, g, h, a, b, c, d, 28);
  SHA512_ROUND(d, e, f, g, h, a, b, c, 29);
  SHA512_ROUND(c, d, e, f, g, h, a, b, 30);
  SHA512_ROUND(b, c, d, e, f, g, h, a, 31);
  SHA512_ROUND(a, b, c, d, e, f, g, h, 32);
  SHA512_ROUND(h, a, b, c, d, e, f, g, 33);
  SHA512_ROUND(g, h, a, b, c, d, e, f, 34);
  SHA512_ROUND(f, g, h, a, b, c, d, e, 35);
  SHA512_ROUND(e, f, g, h, a, b, c, d, 36);
  SHA512_ROUND(d, e, f, g, h, a, b, c, 37);
  SHA512_ROUND(c, d, e, f, g, h, a, b, 38);
  SHA512_ROUND(b, c, d, e, f, g, h, a, 39);
  SHA512_ROUND(a, b, c, d, e, f, g, h, 40);
  SHA512_ROUND(h, a, b, c, d, e, f, g, 41);
  SHA512_ROUND(g, h, a, b, c, d, e, f, 42);
  SHA512_ROUND(f, g, h, a, b, c, d, e, 43);
  SHA512_ROUND(e, f, g, h, a, b, c, d, 44);
  SHA512_ROUND(d, e, f, g, h, a, b, c, 45);
  SHA512_ROUND(c, d, e, f, g, h, a, b, 46);
  SHA512_ROUND(b, c, d, e, f, g, h, a, 47);
  SHA512_ROUND(a, b, c, d, e, f, g, h, 48);
  SHA512_ROUND(h, a, b, c, d, e, f, g, 49);
  SHA512_ROUND(g, h, a, b, c, d, e, f, 50);
  SHA512_ROUND(f, g, h, a, b, c, d, e, 51);
  SHA512_ROUND(e, f, g, h, a, b, c, d, 52);
  SHA512_ROUND(d, e, f, g, h, a, b, c, 53);
  SHA512_ROUND(c, d, e, f, g, h, a, b, 54);
  SHA512_ROUND(b, c, d, e, f, g, h, a, 55);
  SHA512_ROUND(a, b, c, d, e, f, g, h, 56);
  SHA512_ROUND(h, a, b, c, d, e, f, g, 57);
  SHA512_ROUND(g, h, a, b, c, d, e, f, 58);
  SHA512_ROUND(f, g, h, a, b, c, d, e, 59);
  SHA512_ROUND(e, f, g, h, a, b, c, d, 60);
  SHA512_ROUND(d, e, f, g, h, a, b, c, 61);
  SHA512_ROUND(c, d, e, f, g, h, a, b, 62);
  SHA512_ROUND(b, c, d, e, f, g, h, a, 63);
  SHA512_ROUND(a, b, c, d, e, f, g, h, 64);
  SHA512_ROUND(h, a, b, c, d, e, f, g, 65);
  SHA512_ROUND(g, h, a, b, c, d, e, f, 66);
  SHA512_ROUND(f, g, h, a, b, c, d, e, 67);
  SHA512_ROUND(e, f, g, h, a, b, c, d, 68);
  SHA512_ROUND(d, e, f, g, h, a, b, c, 69);
  SHA512_ROUND(c, d, e, f, g, h, a, b, 70);
  SHA512_ROUND(b, c, d, e, f, g, h, a, 71);
  SHA512_ROUND(a, b, c, d, e, f, g, h, 72);
  SHA512_ROUND(h, a, b, c, d, e, f, g, 73);
  SHA512_ROUND(g, h, a, b, c, d, e, f, 74);
  SHA512_ROUND(f, g, h, a, b, c, d, e, 75);
  SHA512_ROUND(e, f, g, h, a, b, c, d, 76);
  SHA512_ROUND(d, e, f, g, h, a, b, c, 77);
  SHA512_ROUND(c, d, e, f, g, h, a, b, 78);
  SHA512_ROUND(b, c, d, e, f, g, h, a, 79);
  m_state64[0] += a;
  m_state64[1] += b;
  m_state64[2] += c;
  m_state64[3] += d;
  m_state64[4] += e;
  m_state64[5] += f;
  m_state64[6] += g;
  m_state64[7] += h;
}

#undef SHA256_ROUND
#undef SHA512_ROUND
