#include "SHA1.h"

#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "RegularFile.h"

namespace {

// Files are read in chunks of this size so that large ones are never held in memory.
constexpr std::size_t kReadChunk = 0x1000000;

}  // namespace

SHA1::SHA1() { Restart(); }

SHA1::~SHA1() = default;

void SHA1::Restart() {
  m_lengthLow = 0;
  m_lengthHigh = 0;
  m_blockIndex = 0;
  m_h[0] = 0x67452301;
  m_h[1] = 0xEFCDAB89;
  m_h[2] = 0x98BADCFE;
  m_h[3] = 0x10325476;
  m_h[4] = 0xC3D2E1F0;
  m_computed = false;
  m_corrupted = false;
}

void SHA1::AddBytes(const unsigned char* data, unsigned length) {
  if (length == 0) {
    return;
  }
  if (m_computed || m_corrupted) {
    m_corrupted = true;
    return;
  }
  // Working copies: stores through `data` could alias the members and force reloads.
  std::int32_t index = m_blockIndex;
  std::uint32_t lengthLow = m_lengthLow;
  std::uint32_t lengthHigh = m_lengthHigh;
  bool corrupted = false;
  for (unsigned i = 0; i < length && !corrupted; ++i) {
    m_block[index++] = data[i];
    lengthLow += 8;
    if (lengthLow == 0) {
      ++lengthHigh;
      if (lengthHigh == 0) {
        // 2^64 bits or more: the length no longer fits the padding.
        corrupted = true;
      }
    }
    if (index == 64) {
      ProcessBlock();
      index = 0;
    }
  }
  m_blockIndex = index;
  m_lengthLow = lengthLow;
  m_lengthHigh = lengthHigh;
  m_corrupted = corrupted;
}

void SHA1::AddBytes(const char* data, unsigned length) {
  AddBytes(reinterpret_cast<const unsigned char*>(data), length);
}

SHA1& SHA1::operator<<(unsigned char byte) {
  AddBytes(&byte, 1);
  return *this;
}

SHA1& SHA1::operator<<(char byte) {
  AddBytes(&byte, 1);
  return *this;
}

SHA1& SHA1::operator<<(const char* text) {
  if (text != nullptr) {
    AddBytes(text, static_cast<unsigned>(std::strlen(text)));
  }
  return *this;
}

bool SHA1::GetDigest(unsigned* out) {
  if (m_corrupted) {
    return false;
  }
  if (!m_computed) {
    PadMessage();
    m_computed = true;
  }
  for (int i = 0; i < 5; ++i) {
    out[i] = m_h[i];
  }
  return true;
}

void SHA1::InputFile(const char* path) {
  InputFile(path, std::numeric_limits<std::uint64_t>::max());
}

void SHA1::InputFile(const char* path, std::uint64_t maxBytes) {
  m_text.clear();
  if (m_computed || m_corrupted) {
    m_corrupted = true;
    m_text = "SHA1::InputFile - Computed or corrupted";
    return;
  }
  const std::string name = path != nullptr ? path : "";

  // Running out of memory for the buffer is reported like a failure to open.
  std::vector<unsigned char> buffer;
  std::unique_ptr<kz4::files::RegularFile> file;
  try {
    buffer.resize(kReadChunk);
    file = std::make_unique<kz4::files::RegularFile>(path);
  } catch (...) {
    m_text = "SHA1::InputFile - Open file exception: " + name;
    return;
  }
  if (!file->IsOpen()) {
    // Corrupted stays clear: the text alone tells the caller.
    m_text = "SHA1::InputFile - File doesn't exist: " + name;
    return;
  }
  if (file->Length() > maxBytes) {
    m_text = "SHA1::InputFile - File is too long: " + name;
    m_corrupted = true;
    return;
  }

  bool firstRead = true;
  bool empty = false;
  std::uint64_t total = 0;
  try {
    for (;;) {
      const ssize_t got = file->Read(buffer.data(), buffer.size());
      if (got <= 0) {
        empty = firstRead;
        break;
      }
      firstRead = false;
      total += static_cast<std::uint64_t>(got);
      if (total > maxBytes) {
        // The file grew while it was read.
        m_text = "SHA1::InputFile - File is too long: " + name;
        m_corrupted = true;
        break;
      }
      AddBytes(buffer.data(), static_cast<unsigned>(got));
      if (m_corrupted) {
        // Corrupted was clear on entry, so only the length can have overflowed.
        m_text = "SHA1::InputFile - File is too long: " + name;
        break;
      }
    }
  } catch (...) {
    m_text = "SHA1::InputFile - Sha1 exception (read file) " + name;
  }
  if (empty) {
    m_text = "SHA1::InputFile - File is empty: " + name;
    m_corrupted = true;
  }
}

const std::string& SHA1::Text() const { return m_text; }

void SHA1::ProcessBlock() {
  // The schedule is kept as a ring of the last 16 words and worked out inside the round loop,
  // which the compiler leaves scalar; a separate 80-word expansion loop is vectorized into
  // slower code.
  std::uint32_t w[16];
  for (int t = 0; t < 16; ++t) {
    w[t] = (std::uint32_t{m_block[4 * t]} << 24) | (std::uint32_t{m_block[4 * t + 1]} << 16) |
           (std::uint32_t{m_block[4 * t + 2]} << 8) | std::uint32_t{m_block[4 * t + 3]};
  }
  std::uint32_t a = m_h[0];
  std::uint32_t b = m_h[1];
  std::uint32_t c = m_h[2];
  std::uint32_t d = m_h[3];
  std::uint32_t e = m_h[4];
  for (int t = 0; t < 80; ++t) {
    if (t >= 16) {
      w[t & 15] = std::rotl(w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15], 1);
    }
    std::uint32_t f;
    std::uint32_t k;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const std::uint32_t temp = std::rotl(a, 5) + f + e + w[t & 15] + k;
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = temp;
  }
  m_h[0] += a;
  m_h[1] += b;
  m_h[2] += c;
  m_h[3] += d;
  m_h[4] += e;
}

void SHA1::PadMessage() {
  // A 1 bit, zeros, then the 64-bit length; a block with no room for the length is followed by
  // one more.
  m_block[m_blockIndex++] = 0x80;
  if (m_blockIndex > 56) {
    while (m_blockIndex < 64) {
      m_block[m_blockIndex++] = 0;
    }
    ProcessBlock();
    m_blockIndex = 0;
  }
  while (m_blockIndex < 56) {
    m_block[m_blockIndex++] = 0;
  }
  const std::uint32_t length[2] = {m_lengthHigh, m_lengthLow};
  for (int i = 0; i < 8; ++i) {
    m_block[56 + i] = static_cast<unsigned char>(length[i / 4] >> (24 - 8 * (i % 4)));
  }
  ProcessBlock();
  m_blockIndex = 0;
}
