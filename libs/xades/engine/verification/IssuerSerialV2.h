// The IssuerSerialV2 of a SigningCertificateV2 Cert: the base64 text of a DER IssuerSerial
// (GeneralNames and serial number), compared as DER with the ones the certificate gives.
#pragma once

#include <string>

#include <openssl/types.h>

// Whether the base64 text is the DER IssuerSerial of certificate: its issuer as the one
// directoryName of GeneralNames, then its serial number, byte for byte. The issuer may also
// list the certificate's RDNs in exactly the reverse order (each RDN's bytes as they stand), as
// some producers write the name least significant first; no other order, no other encoding of
// an attribute and no other serial number names it.
bool IssuerSerialV2Names(const std::string& base64Text, const X509* certificate);
