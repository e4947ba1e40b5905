/*
 * Hashes through an OpenSSL context that is started again after each digest, so one object can
 * serve message after message. AddData sets m_dataAdded, FinalDigest demands it and Reset clears
 * it. OpenSSL failures are thrown with the name of the step that met them.
 */
#include "CSHA.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <string>

#include "OpenSslOwned.h"

namespace {

// The digest of a method, fetched once: an explicit fetch spares OpenSSL a provider look-up at
// every digest started.
const EVP_MD* DigestOfMethod(std::int32_t method) {
  // Filled on first use and kept for the life of the process. The index is not checked here: the
  // constructor admits only 0 to 3. A failed fetch stays null, which Reset reports.
  static const EVP_MD* const kDigests[4] = {
      EVP_MD_fetch(nullptr, "SHA1", nullptr),
      EVP_MD_fetch(nullptr, "SHA256", nullptr),
      EVP_MD_fetch(nullptr, "SHA384", nullptr),
      EVP_MD_fetch(nullptr, "SHA512", nullptr),
  };
  return kDigests[method];
}

[[noreturn]] void Failed(const char* step) {
  throw std::runtime_error(std::string("FileDigest ERROR: in CSHA::") + step +
                           "(), OpenSSL failed!");
}

}  // namespace

struct CSHA::Context {
  kz4::openssl::EvpMdCtxPtr digest{EVP_MD_CTX_new()};
};

CSHA::CSHA(std::int32_t method) : m_method(method) {
  if (method < 0 || method > 3) {
    throw std::runtime_error("FileDigest ERROR: in CSHA() Constructor, Illegal Method " +
                             std::to_string(method) + "!");
  }
  m_context = std::make_unique<Context>();
  Reset();
}

CSHA::~CSHA() = default;

CSHA::CSHA(const CSHA& other)
    : m_method(other.m_method),
      m_dataAdded(other.m_dataAdded),
      m_context(std::make_unique<Context>()) {
  if (!m_context->digest ||
      EVP_MD_CTX_copy_ex(m_context->digest.get(), other.m_context->digest.get()) != 1) {
    Failed("CSHA");
  }
}

CSHA& CSHA::operator=(const CSHA& other) {
  if (this != &other) {
    // The copy is made first because it can throw; `*this` is then still unchanged.
    CSHA copy(other);
    m_method = copy.m_method;
    m_dataAdded = copy.m_dataAdded;
    m_context = std::move(copy.m_context);
  }
  return *this;
}

void CSHA::AddData(const unsigned char* data, std::int32_t length) {
  if (length < 0) {
    throw std::runtime_error("FileDigest ERROR: in CSHA::AddData(), Data Length should be >= 0!");
  }
  // A length of 0 never reaches OpenSSL, so `data` may then be null.
  if (length > 0 &&
      EVP_DigestUpdate(m_context->digest.get(), data, static_cast<size_t>(length)) != 1) {
    Failed("AddData");
  }
  m_dataAdded = true;
}

void CSHA::FinalDigest(unsigned char* out) {
  if (!m_dataAdded) {
    throw std::runtime_error(
        "FileDigest ERROR: in CSHA::FinalDigest(), No data Added before call!");
  }
  if (EVP_DigestFinal_ex(m_context->digest.get(), out, nullptr) != 1) {
    Failed("FinalDigest");
  }
  // A finished context takes no more data until it is initialised again.
  Reset();
}

void CSHA::Reset() {
  m_dataAdded = false;
  const EVP_MD* digest = DigestOfMethod(m_method);
  if (!m_context->digest || digest == nullptr ||
      EVP_DigestInit_ex(m_context->digest.get(), digest, nullptr) != 1) {
    Failed("Reset");
  }
}
