// The public key of a certificate given as base64 text, as the XML security library's crypto
// provider reads it; the caller owns the key.
#pragma once

#include <string_view>

class XSECCryptoKey;

namespace kz4::xmldsig {

// Null when the text is no certificate or its key is of no kind the provider knows.
XSECCryptoKey* PublicKeyOfCertificate(std::string_view base64);

}  // namespace kz4::xmldsig
