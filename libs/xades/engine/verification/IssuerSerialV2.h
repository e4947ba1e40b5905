// The IssuerSerialV2 of a SigningCertificateV2 Cert: the base64 text of a DER IssuerSerial
// (GeneralNames and serial number), compared as DER with the one the certificate gives.
#pragma once

#include <string>

#include <openssl/types.h>

// Whether the base64 text is the DER IssuerSerial of certificate: its issuer as the one
// directoryName of GeneralNames, then its serial number, byte for byte.
bool IssuerSerialV2Names(const std::string& base64Text, const X509* certificate);
