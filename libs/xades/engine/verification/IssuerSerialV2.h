// The IssuerSerialV2 of a SigningCertificateV2 Cert: the base64 text of a DER IssuerSerial
// (GeneralNames and serial number), compared as DER with the ones the certificate gives.
#pragma once

#include <string>

#include <openssl/types.h>

// Whether the base64 text is the DER IssuerSerial of certificate: its issuer as the one
// directoryName of GeneralNames, then its serial number, then optionally an issuerUID (which,
// when the certificate carries one, must be the certificate's). The issuer is compared as a
// name: its RDNs in the certificate's order or exactly the reverse one (as some producers write
// the name least significant first), the attributes of a multi-valued RDN's SET in any order,
// each attribute's bytes as the certificate encodes them. An RDN split into two or two joined
// into one, another encoding of an attribute, a longer length form or another serial number
// names another certificate.
bool IssuerSerialV2Names(const std::string& base64Text, const X509* certificate);
