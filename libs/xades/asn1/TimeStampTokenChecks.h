// Checks of an RFC 3161 token against the request it answers, and its signer's certificate.
#pragma once

#include <vector>

// True when the token's TSTInfo carries the request's imprint (algorithm and digest) and nonce
// and the token's signature verifies with the signer certificate it carries.
bool TimeStampTokenMatches(const std::vector<unsigned char>& request,
                           const std::vector<unsigned char>& token);

// The certificate of the token's first signer among the certificates the token carries, as its
// original bytes; empty when none matches.
std::vector<unsigned char> TimeStampSignerCertificate(const std::vector<unsigned char>& token);
