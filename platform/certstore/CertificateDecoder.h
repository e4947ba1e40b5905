// Certificates read once per process. Decoding a certificate (its public key above all) costs
// about as much as an RSA signature, and one signing or verification meets the same few
// certificates several times: in the store, in the signature, in its signed properties.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "OpenSslOwned.h"

namespace kz4::certstore {

class CertificateDecoder {
 public:
  struct Decoded {
    kz4::openssl::X509Ptr certificate;  // null when the bytes do not begin with a certificate
    size_t length = 0;                  // the bytes the certificate took
  };

  // The certificate the bytes begin with, as d2i_X509 reads it. Bytes read before hand out the
  // same certificate again (a further reference): decoded certificates are never changed, and
  // the bytes decide the result. A failure leaves d2i_X509's errors queued, as it does.
  static Decoded Decode(std::span<const uint8_t> der);
};

}  // namespace kz4::certstore
