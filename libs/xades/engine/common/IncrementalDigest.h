// A digest taken over data handed in pieces (OpenSSL's digest update), for a text that is
// digested as it is written rather than held whole.
#pragma once

#include <string_view>
#include <vector>

#include "OpenSslOwned.h"
#include "XmlDsigAlgorithms.h"

class IncrementalDigest {
 public:
  // A null algorithm makes a digest that ends empty.
  explicit IncrementalDigest(const XmlDsigDigest* algorithm);

  void Update(std::string_view piece);
  // How many bytes went in.
  size_t Length() const { return m_length; }
  // The digest of all the pieces; empty when it cannot be made.
  std::vector<unsigned char> Final();

 private:
  const XmlDsigDigest* m_algorithm;
  kz4::openssl::EvpMdCtxPtr m_context;
  bool m_good = false;
  size_t m_length = 0;
};
