// Issuer names compared as RFC 5280 (7.1) compares distinguished names: RDN by RDN, the
// attributes of a multi-valued RDN in any order, each attribute by its type and its value after
// the LDAP string preparation for matching that ignores case (RFC 4518, by ICU): every string
// type alike, characters mapped to nothing or to space, case folded, NFKC, leading and trailing
// space dropped and inner runs of space taken as one; a value holding a character the
// preparation prohibits equals only the same bytes. Both written forms of
// an issuer, IssuerSerial's X509IssuerName text and IssuerSerialV2's DER, are read into these
// parts and compared with the certificate's issuer here.
#pragma once

#include <openssl/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz4::xades::verification {

// One attribute of a name: its type as one canonical name (the upper-case short name, else the
// dotted OID) and its value: for a value of a string type, its characters prepared for
// comparison; for any other value, its ASN.1 type and bytes, compared exactly.
struct NameAttribute {
  std::string type;
  std::u32string value;
  bool isString = true;
  bool operator==(const NameAttribute&) const = default;
};

// A relative distinguished name: one attribute, or several in no order.
using NameRdn = std::vector<NameAttribute>;

// Whether values of the ASN.1 type are strings (DirectoryString's choices, IA5String and the
// other character string types names use).
bool IsNameStringType(int asn1Type);

// The attribute with the type as a text writes it (short names and their common aliases,
// "2.5.4.3", "OID.2.5.4.3") and that string value (UTF-8).
NameAttribute StringAttribute(std::string_view type, std::string_view utf8Value);

// The RDNs of a name in the order of its encoding, each RDN's attributes as its SET holds them;
// nothing when a string value does not read as characters.
std::optional<std::vector<NameRdn>> RdnsOf(const X509_NAME* name);

// Whether the written RDNs name the issuer: the same RDNs in the issuer's order or in exactly
// the reverse one (some producers write a name least significant first). An RDN split into two,
// two joined into one, another value or another attribute type make another name.
bool SameName(const std::vector<NameRdn>& written, const std::vector<NameRdn>& issuer);

}  // namespace kz4::xades::verification
