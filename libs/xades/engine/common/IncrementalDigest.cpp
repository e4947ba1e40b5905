/*
 * Takes a digest piece by piece through one OpenSSL context. m_good links the calls: once any step
 * fails it stays false, later updates leave the context alone, and Final returns nothing.
 */
#include "IncrementalDigest.h"

#include <openssl/evp.h>

IncrementalDigest::IncrementalDigest(const XmlDsigDigest* algorithm)
    : m_algorithm(algorithm), m_context(EVP_MD_CTX_new()) {
  const EVP_MD* md = algorithm == nullptr ? nullptr : algorithm->messageDigest();
  m_good = m_context && md != nullptr && EVP_DigestInit_ex(m_context.get(), md, nullptr) == 1;
}

void IncrementalDigest::Update(std::string_view piece) {
  m_length += piece.size();
  m_good = m_good && EVP_DigestUpdate(m_context.get(), piece.data(), piece.size()) == 1;
}

std::vector<unsigned char> IncrementalDigest::Final() {
  if (!m_good) {
    return {};
  }
  std::vector<unsigned char> out(m_algorithm->length);
  unsigned int written = 0;
  // The context is finished after one Final, so a second call returns empty.
  m_good = false;
  if (EVP_DigestFinal_ex(m_context.get(), out.data(), &written) != 1 ||
      written != m_algorithm->length) {
    return {};
  }
  return out;
}
