#include "SHA1.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "FileChunks.h"
#include "RegularFile.h"

SHA1::SHA1() { Restart(); }

SHA1::~SHA1() = default;

void SHA1::Restart() {
  m_digest = CSHA(0);
  m_lengthBytes = 0;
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
  // 2^64 bits or more: the length no longer fits the padding.
  constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 61;
  if (length >= kMaxBytes - m_lengthBytes) {
    m_corrupted = true;
    return;
  }
  // CSHA takes 31-bit lengths.
  for (unsigned done = 0; done < length;) {
    const unsigned piece =
        std::min<unsigned>(length - done, std::numeric_limits<std::int32_t>::max());
    m_digest.AddData(data + done, static_cast<std::int32_t>(piece));
    done += piece;
  }
  m_lengthBytes += length;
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
    unsigned char bytes[20] = {};
    // The empty message counts as data added.
    m_digest.AddData(bytes, 0);
    m_digest.FinalDigest(bytes);
    for (int i = 0; i < 5; ++i) {
      m_h[i] = (std::uint32_t{bytes[4 * i]} << 24) | (std::uint32_t{bytes[4 * i + 1]} << 16) |
               (std::uint32_t{bytes[4 * i + 2]} << 8) | std::uint32_t{bytes[4 * i + 3]};
    }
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
    buffer.resize(kz4::files::kFileChunkBytes);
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

  // Only the length the file had when it was opened is read: a file that keeps growing while it
  // is digested must not keep the reader going (a file signed by reference has no size cap).
  const std::uint64_t lengthAtOpen = file->Length();
  bool firstRead = true;
  bool empty = false;
  std::uint64_t total = 0;
  try {
    while (total < lengthAtOpen || firstRead) {
      const std::uint64_t left = lengthAtOpen - std::min(total, lengthAtOpen);
      const size_t want = static_cast<size_t>(std::min<std::uint64_t>(buffer.size(), left));
      const ssize_t got = want == 0 ? 0 : file->Read(buffer.data(), want);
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
