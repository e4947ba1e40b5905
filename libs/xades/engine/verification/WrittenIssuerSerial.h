// The issuer name and serial number of a certificate as an IssuerSerial writes them (the
// X509IssuerName and X509SerialNumber texts), compared with a certificate as other producers
// write them: names in any common text form, serial numbers as signed decimal integers.
#pragma once

#include <openssl/types.h>

#include <string>

#include "KZ4XAdESExport.h"

// Whether the name text names the certificate's issuer. RDNs are separated by "," or ";", the
// attributes of a multi-valued RDN by "+" in any order; types are given as short names, aliases
// or dotted OIDs ("2.5.4.3", "OID.2.5.4.3"), values escaped, quoted, or written as "#" and the
// hex of their DER encoding (RFC 4514, 2.4). The name is compared as IssuerNameMatch.h says:
// values without regard to letter case or insignificant space, the RDNs most significant first
// or last. A text that does not read as a name (a malformed hex value among them), or that
// groups the attributes into other RDNs, names no issuer.
KZ4XADES_API bool NameTextNamesIssuer(const std::string& nameText, const X509* certificate);

// Whether the decimal text is the certificate's serial number as a signed integer: digits with
// an optional "-" before them (some authorities issued negative serial numbers), white space
// around them and leading zeros not significant, so "-0" is 0. Nothing else names a number.
KZ4XADES_API bool SerialTextNamesSerial(const std::string& serialText, const X509* certificate);
