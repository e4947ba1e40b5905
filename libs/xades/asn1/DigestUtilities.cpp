#include "DigestUtilities.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <variant>

#include "AddressReader.h"
#include "CSHA.h"
#include "DocumentReadRecord.h"
#include "FileChunks.h"
#include "HashAlgorithms.h"
#include "SHA1.h"
#include "WholeFile.h"

namespace {

std::vector<unsigned char> WordsToBytes(const unsigned* words) {
  std::vector<unsigned char> bytes;
  bytes.reserve(20);
  for (int i = 0; i < 5; ++i) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<unsigned char>(words[i] >> shift));
    }
  }
  return bytes;
}

}  // namespace

std::vector<unsigned char> ComputeDigestEx(const unsigned char* data, size_t length,
                                           std::string& errorText, int hashType) {
  const kz4::hash::HashAlgorithm* algorithm = kz4::hash::SelectableHashOfType(hashType);
  if (algorithm == nullptr) {
    return {};
  }
  if (hashType == kz4::hash::kSha1) {
    SHA1 sha;
    sha.Restart();
    // SHA1 takes 32-bit lengths: feed longer buffers in pieces.
    for (size_t done = 0; done < length;) {
      const size_t piece = std::min<size_t>(length - done, UINT_MAX);
      sha.AddBytes(data + done, static_cast<unsigned>(piece));
      done += piece;
    }
    unsigned words[5] = {};
    if (!sha.GetDigest(words)) {
      errorText = "Sha1 error";
      return {};
    }
    return WordsToBytes(words);
  }
  CSHA sha(hashType);
  std::vector<unsigned char> digest(algorithm->length);
  // CSHA takes 32-bit lengths; an empty message is one addition of nothing.
  size_t done = 0;
  do {
    const size_t piece = std::min<size_t>(length - done, INT_MAX);
    sha.AddData(data + done, static_cast<int>(piece));
    done += piece;
  } while (done < length);
  sha.FinalDigest(digest.data());
  return digest;
}

std::vector<unsigned char> ComputeDigest(const unsigned char* data, size_t length, int hashType) {
  std::string ignored;
  return ComputeDigestEx(data, length, ignored, hashType);
}

int ReadLocalFile(const char* path, std::vector<unsigned char>& bytes) {
  switch (kz4::files::ReadDocumentFile(path, bytes)) {
    case kz4::files::ReadStatus::kOk:
      return 0;
    case kz4::files::ReadStatus::kNotOpened:
      return -1;
    case kz4::files::ReadStatus::kEmpty:
    case kz4::files::ReadStatus::kTooLong:
      return -3;
    case kz4::files::ReadStatus::kShortRead:
      return -4;
    case kz4::files::ReadStatus::kFailed:
      break;
  }
  return -5;
}

namespace {

// While a DocumentReadRecord lives, the file is read whole once, so that the bytes the record is
// given are the bytes digested (a file of any length by the whole-file reader's bound, else by
// the document cap).
std::vector<unsigned char> DigestRecordedFile(const char* path, std::string& errorText, int hashType,
                                              uint64_t maxBytes) {
  std::vector<unsigned char> bytes;
  const kz4::files::ReadStatus read = maxBytes == kz4::files::kAnyFileLength
                                          ? kz4::files::ReadWholeFile(path != nullptr ? path : "", bytes)
                                          : kz4::files::ReadDocumentFile(path != nullptr ? path : "", bytes);
  if (read != kz4::files::ReadStatus::kOk) {
    errorText = "read file error";
    return {};
  }
  kz4::files::DocumentReadRecord::Read(path, bytes.data(), bytes.size());
  return ComputeDigestEx(bytes.data(), bytes.size(), errorText, hashType);
}

// The file's digest, read in pieces; a file longer than maxBytes is refused as too long.
std::vector<unsigned char> DigestFileInPieces(const char* path, std::string& errorText,
                                              int hashType, uint64_t maxBytes) {
  if (kz4::files::DocumentReadRecord::Active()) {
    return DigestRecordedFile(path, errorText, hashType, maxBytes);
  }
  if (hashType == kz4::hash::kSha1) {
    SHA1 sha;
    sha.InputFile(path != nullptr ? path : "", maxBytes);
    if (!sha.Text().empty()) {
      errorText = sha.Text();
      return {};
    }
    unsigned words[5] = {};
    if (!sha.GetDigest(words)) {
      errorText = std::string("Sha1 error: ") + (path != nullptr ? path : "");
      return {};
    }
    return WordsToBytes(words);
  }
  // Read in pieces, so that a file of any length takes the same small memory. An unsupported
  // type reads the file all the same and gives no digest, as for bytes.
  const kz4::hash::HashAlgorithm* algorithm = kz4::hash::SelectableHashOfType(hashType);
  std::optional<CSHA> sha;
  if (algorithm != nullptr) {
    sha.emplace(hashType);
  }
  const kz4::files::ReadStatus read =
      kz4::files::ReadFileInChunks(path, maxBytes, [&](const unsigned char* piece, size_t size) {
        if (sha) {
          sha->AddData(piece, static_cast<int>(size));
        }
      });
  if (read != kz4::files::ReadStatus::kOk) {
    errorText = "read file error";
    return {};
  }
  if (!sha) {
    return {};
  }
  std::vector<unsigned char> digest(algorithm->length);
  sha->FinalDigest(digest.data());
  return digest;
}

}  // namespace

std::vector<unsigned char> ComputeFileDigest(const char* path, std::string& errorText,
                                             int hashType) {
  return DigestFileInPieces(path, errorText, hashType, kz4::files::kAnyFileLength);
}

std::vector<unsigned char> ComputeDocumentFileDigest(const char* path, std::string& errorText,
                                                     int hashType) {
  return DigestFileInPieces(path, errorText, hashType, kz4::files::StreamedDocumentSizeCap());
}

std::vector<unsigned char> ReadFileOrUrl(const char* address, std::string& errorText,
                                         int hashType) {
  errorText = std::string("File not exist: ") + (address != nullptr ? address : "");
  // Only web addresses are fetched here; the session would take a bare path for a host name.
  kz4::address::Rule webOnly;
  webOnly.file = false;
  webOnly.https = true;
  const kz4::address::Result read =
      kz4::address::Read(address != nullptr ? address : "", webOnly);
  const auto* content = std::get_if<kz4::address::Bytes>(&read);
  if (content == nullptr) {
    return {};
  }
  errorText.clear();
  return ComputeDigestEx(content->data(), content->size(), errorText, hashType);
}

std::vector<unsigned char> GenerateRandomBytes(size_t n) {
  std::vector<unsigned char> bytes(n, 0);
  if (n > 0 && n <= INT_MAX && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1) {
    std::fill(bytes.begin(), bytes.end(), 0);
  }
  return bytes;
}
