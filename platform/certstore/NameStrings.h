// Name strings of certificates in the forms the suite shows and logs.
#pragma once

#include <string>

#include "CertContext.h"

namespace kz4::certstore {

// The serial number's content octets as they stand in the certificate (a leading 00 octet
// kept), two upper-case hex digits each: serial 0x9A3F encoded as 00 9A 3F gives "009A3F".
std::string SerialNumberText(const X509* cert);

// The simple display name: the subject's first common name, else its first organisational unit,
// else its first organisation, else its first e-mail address (RDN, then subject alternative
// name); empty when it has none of them. UTF-8.
std::string SimpleDisplayName(const CertContext& cert);

// The same choice made on the issuer's name (common name, organisational unit, organisation,
// e-mail address), then the first e-mail address of the issuer alternative name. UTF-8.
std::string IssuerSimpleDisplayName(const CertContext& cert);

// The X.500 string form of a name (CERT_X500_NAME_STR), UTF-8:
// - RDNs are written from the last encoded to the first (for a usual certificate the common name
//   first and the country last), joined by ", ".
// - Attributes of one multi-valued RDN are written in their encoded order, joined by " + ".
// - Each attribute is "KEY=value". Keys: CN, SN (surname), SERIALNUMBER, C, L, S, STREET, O, OU,
//   T, Description, PostalCode, POBox, Phone, X21Address, G, I, dnQualifier, E (emailAddress),
//   DC, UID (userId); any other type as "OID." and its dotted identifier ("OID.1.2.3.4=").
// - A value that is a string type is written as its UTF-8 text; any other value as "#" and the
//   upper-case hex of its DER encoding.
// - A text value is put in double quotes when it is empty, holds any of , + = " < > # ; CR or LF,
//   or begins or ends with a blank; a double quote inside it is then doubled.
std::string X500NameString(const X509_NAME* name);
std::string SubjectX500Name(const CertContext& cert);
std::string IssuerX500Name(const CertContext& cert);

}  // namespace kz4::certstore
