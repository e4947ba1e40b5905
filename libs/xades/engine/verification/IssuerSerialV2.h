// The IssuerSerialV2 of a SigningCertificateV2 Cert: the base64 text of a DER IssuerSerial
// (GeneralNames and serial number), compared as DER with the ones the certificate gives.
#pragma once

#include <string>

#include <openssl/types.h>

// Whether the base64 text is the DER IssuerSerial of certificate: its issuer as the one
// directoryName of GeneralNames, then its serial number, then optionally an issuerUID (which,
// when the certificate carries one, must be the certificate's). The structure must be DER (the
// shortest length forms, nothing around or after it), though the attributes of a multi-valued
// RDN's SET may stand in any order; the issuer is compared as a name (IssuerNameMatch.h): its
// RDNs in the certificate's order or exactly the reverse one, string values of any string type,
// letter case and insignificant space alike. An RDN split into two or two joined into one,
// another value, another attribute type or another serial number names another certificate.
bool IssuerSerialV2Names(const std::string& base64Text, const X509* certificate);
