// Changes the certificate status checks make to one of the application's server lists (CRL or
// OCSP): four parallel lists of issuer name, address, issuer SHA-1 text and lock flag. Callers
// hold the application's server-lists lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ServerListRef {
  std::vector<std::u16string>& issuers;
  std::vector<std::u16string>& urls;
  std::vector<std::u16string>& sha1;
  std::vector<int32_t>& locks;
};

// A server learned from a certificate: nothing when an entry of the issuer (same SHA-1 text)
// already has this address; else the first entry of the issuer with an empty address takes it;
// else a new unlocked entry is appended. True when the list changed.
bool LearnServer(const ServerListRef& list, const std::u16string& issuer,
                 const std::u16string& address, const std::u16string& sha1);

// A server the user gave for the issuer: every entry of the issuer takes the issuer name, the
// address and lock 0; without one a new entry is appended.
void SetIssuerServer(const ServerListRef& list, const std::u16string& issuer,
                     const std::u16string& address, const std::u16string& sha1);
