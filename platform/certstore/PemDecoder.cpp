/*
 * Reads certificates, revocation lists and private keys out of a byte buffer through OpenSSL's PEM
 * readers. Certificates and Crl first ask LooksLikePem and otherwise take the bytes as DER, while
 * PrivateKey reads PEM only. Failures show as empty or null results, and the PEM paths clear
 * OpenSSL's error queue before returning.
 */
#include "PemDecoder.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>

#include "OpenSslOutput.h"
#include "SecretWiper.h"

namespace kz4::certstore {

namespace {

// The BIO reads the caller's bytes in place without copying them, so they must outlive it.
kz4::openssl::BioPtr MemoryBio(std::span<const uint8_t> bytes) {
  return kz4::openssl::BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Carries the password source into OpenSSL's C callback and brings back what happened there. The
// source is borrowed, not owned.
struct KeyPasswordRequest {
  const PemDecoder::PasswordSource* source = nullptr;
  bool asked = false;
  bool unreadable = false;
};

int KeyPassword(char* buffer, int size, int /*rwflag*/, void* user) {
  auto* request = static_cast<KeyPasswordRequest*>(user);
  request->asked = true;
  std::string password;
  // Declared after password, so it is destroyed first, while the string still exists, on both
  // return paths.
  const kz4::openssl::SecretWiper wiper(password);
  if (!(*request->source)(password) || password.size() > static_cast<size_t>(size)) {
    request->unreadable = true;
    return -1;
  }
  // OpenSSL goes by the returned length, so no terminating zero is written and a password of
  // exactly size bytes still fits.
  std::copy(password.begin(), password.end(), buffer);
  return static_cast<int>(password.size());
}

}  // namespace

bool PemDecoder::LooksLikePem(std::span<const uint8_t> bytes) {
  static constexpr char kArmour[] = "-----BEGIN ";
  // The - 1 leaves the literal's terminating zero out of the search.
  return std::search(bytes.begin(), bytes.end(), std::begin(kArmour), std::end(kArmour) - 1) !=
         bytes.end();
}

std::vector<CertContextPtr> PemDecoder::Certificates(std::span<const uint8_t> bytes) {
  std::vector<CertContextPtr> certificates;
  if (!LooksLikePem(bytes)) {
    if (auto context = CertContext::FromDer(bytes)) {
      certificates.push_back(std::move(context));
    }
    return certificates;
  }
  const kz4::openssl::BioPtr bio = MemoryBio(bytes);
  while (bio) {
    kz4::openssl::X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
      break;
    }
    // A certificate that gives no context is skipped, and reading goes on from where the BIO
    // stands.
    if (auto context = CertContext::FromX509(cert.get())) {
      certificates.push_back(std::move(context));
    }
  }
  ERR_clear_error();  // the end of the text reads as a missing start line
  return certificates;
}

CrlContextPtr PemDecoder::Crl(std::span<const uint8_t> bytes) {
  CrlContextPtr crl;
  if (LooksLikePem(bytes)) {
    const kz4::openssl::BioPtr bio = MemoryBio(bytes);
    kz4::openssl::X509CrlPtr read(bio ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr)
                                      : nullptr);
    // CrlContext is built from DER, so the list read from PEM is encoded again first.
    if (auto der = read ? kz4::openssl::DerBytes(i2d_X509_CRL, read.get()) : std::nullopt) {
      crl = CrlContext::FromDer(*der);
    }
  } else {
    crl = CrlContext::FromDer(bytes);
  }
  ERR_clear_error();
  return crl;
}

PemDecoder::KeyReading PemDecoder::PrivateKey(std::span<const uint8_t> pem,
                                              const PasswordSource& password) {
  KeyPasswordRequest request{&password};
  KeyReading reading;
  const kz4::openssl::BioPtr bio = MemoryBio(pem);
  if (bio) {
    reading.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, KeyPassword, &request));
  }
  ERR_clear_error();
  reading.asked = request.asked;
  reading.unreadable = request.unreadable;
  return reading;
}

}  // namespace kz4::certstore
