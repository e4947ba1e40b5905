/*
 * Hashes the named file through one OpenSSL context as its pieces arrive, and returns no value, an
 * empty vector or the finished digest.
 */
#include "AddressedFileDigest.h"

#include <openssl/evp.h>

#include "AddressReader.h"
#include "FileChunks.h"
#include "OpenSslOwned.h"

namespace {

// The file addresses the document readers take: "file:///" in any case.
constexpr kz4::address::Rule kFileAddresses{
    kz4::address::WebLetters::kAnyCase,   0, true, false, false,
    kz4::address::FileBound::kDocumentCap};

}  // namespace

std::optional<std::vector<unsigned char>> DigestOfAddressedFile(const std::string& address,
                                                                const XmlDsigDigest& digest) {
  const std::optional<kz4::address::Address> named =
      kz4::address::Recognise(address, kFileAddresses);
  if (!named || named->scheme != kz4::address::Scheme::kFile) {
    return std::nullopt;
  }
  const kz4::openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
  const EVP_MD* md = digest.messageDigest();
  // A setup failure returns an empty vector, not nullopt, which would send DigestOfReadAddress on
  // to read the address whole.
  if (!context || md == nullptr || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) {
    return std::vector<unsigned char>();
  }
  bool hashed = true;
  const kz4::files::ReadStatus read = kz4::files::ReadFileInChunks(
      named->target.c_str(), kz4::files::kAnyFileLength,
      [&](const unsigned char* piece, size_t size) {
        // After one failed update the short circuit skips later pieces; the flag is tested once
        // reading ends.
        hashed = hashed && EVP_DigestUpdate(context.get(), piece, size) == 1;
      });
  // The length must match the algorithm's output, 32 for SHA-256, because finalising fills this
  // buffer before written is compared.
  std::vector<unsigned char> out(digest.length);
  unsigned int written = 0;
  if (read != kz4::files::ReadStatus::kOk || !hashed ||
      EVP_DigestFinal_ex(context.get(), out.data(), &written) != 1 || written != digest.length) {
    return std::vector<unsigned char>();
  }
  return out;
}
