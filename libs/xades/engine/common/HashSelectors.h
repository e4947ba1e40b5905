// The process-wide hash choice shared by every KZ4XAdES object and the signature builder. Each
// holds a KZ4XADES_HASH_* code; every KZ4XAdES construction sets both back to SHA-1.
#pragma once

#include <atomic>
#include <cstdint>

namespace kz4::xades {

// Digest of references, objects, SignedProperties, the policy and the enveloped document.
extern std::atomic<int32_t> g_referenceDigestType;
// Signature algorithm: the SignatureMethod and the hash with which SignedInfo is signed.
extern std::atomic<int32_t> g_signatureHashType;

}  // namespace kz4::xades
