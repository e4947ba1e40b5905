/*
 * Turns certificate names and serial numbers into text. A display name comes from DisplayName,
 * which tries single attributes through FirstEntry and falls back to FirstAltEmail. An X.500
 * string comes from X500NameString, which walks the whole name and hands each attribute to
 * AttributeKey and AttributeValue. A value that cannot be converted to UTF-8 is passed over on the
 * first path and written as hex on the second.
 */
#include "NameStrings.h"

#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <span>
#include <string_view>
#include <vector>

#include "HexText.h"
#include "OpenSslOutput.h"

namespace kz4::certstore {
namespace {

// The search starts after position -1, so it finds the first encoded entry of the type. A value
// that fails to convert gives the same empty string as a missing entry, and DisplayName then tries
// the next type.
std::string FirstEntry(X509_NAME* name, int nid) {
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) {
    return {};
  }
  return kz4::openssl::Utf8Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)))
      .value_or(std::string());
}

// X509_get_ext_d2i hands over a decoded copy to be freed here, or null when the extension is
// absent or unreadable, which the loop condition covers. The address is copied into email before
// the names are freed. An empty address does not end the search.
std::string FirstAltEmail(X509* cert, int altNameNid) {
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, altNameNid, nullptr, nullptr));
  std::string email;
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names) && email.empty(); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name->type == GEN_EMAIL) {
      const ASN1_IA5STRING* ia5 = name->d.rfc822Name;
      email.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(ia5)),
                   static_cast<size_t>(ASN1_STRING_length(ia5)));
    }
  }
  GENERAL_NAMES_free(names);
  return email;
}

std::string DisplayName(X509* cert, X509_NAME* name, int altNameNid) {
  for (const int nid :
       {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    std::string text = FirstEntry(name, nid);
    if (!text.empty()) {
      return text;
    }
  }
  return FirstAltEmail(cert, altNameNid);
}

struct X500Key {
  int nid;
  const char* key;
};

constexpr X500Key kX500Keys[] = {
    {NID_commonName, "CN"},
    {NID_surname, "SN"},
    {NID_serialNumber, "SERIALNUMBER"},
    {NID_countryName, "C"},
    {NID_localityName, "L"},
    {NID_stateOrProvinceName, "S"},
    {NID_streetAddress, "STREET"},
    {NID_organizationName, "O"},
    {NID_organizationalUnitName, "OU"},
    {NID_title, "T"},
    {NID_description, "Description"},
    {NID_postalCode, "PostalCode"},
    {NID_postOfficeBox, "POBox"},
    {NID_telephoneNumber, "Phone"},
    {NID_x121Address, "X21Address"},
    {NID_givenName, "G"},
    {NID_initials, "I"},
    {NID_dnQualifier, "dnQualifier"},
    {NID_pkcs9_emailAddress, "E"},
    {NID_domainComponent, "DC"},
    {NID_userId, "UID"},
};

std::string AttributeKey(const ASN1_OBJECT* type) {
  const int nid = OBJ_obj2nid(type);
  for (const X500Key& entry : kX500Keys) {
    if (entry.nid == nid && nid != NID_undef) {
      return entry.key;
    }
  }
  char dotted[256] = {};
  OBJ_obj2txt(dotted, sizeof(dotted), type, 1);
  return std::string("OID.") + dotted;
}

bool IsTextType(int type) {
  switch (type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_GENERALSTRING:
    case V_ASN1_VIDEOTEXSTRING:
    case V_ASN1_GRAPHICSTRING:
      return true;
    default:
      return false;
  }
}

bool NeedsQuotes(std::string_view value) {
  if (value.empty() || value.front() == ' ' || value.back() == ' ') {
    return true;
  }
  return value.find_first_of(",+=\"<>#;\r\n") != std::string_view::npos;
}

// Quotes are doubled, not escaped with a backslash: a"b becomes "a""b".
std::string QuotedValue(std::string_view value) {
  if (!NeedsQuotes(value)) {
    return std::string(value);
  }
  std::string quoted = "\"";
  for (const char c : value) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  quoted += '"';
  return quoted;
}

// The ASN1_TYPE wrapper makes the encoder write the value's own tag and length: an OCTET STRING
// holding 05 gives "#040105". ASN1_TYPE_set1 copies the value, so freeing the wrapper leaves the
// caller's string alone. When encoding fails, only "#" is returned.
std::string HexOfDer(const ASN1_STRING* value) {
  ASN1_TYPE* any = ASN1_TYPE_new();
  std::string hex = "#";
  if (any != nullptr &&
      ASN1_TYPE_set1(any, ASN1_STRING_type(value), static_cast<const void*>(value)) == 1) {
    hex += kz4::text::HexText(kz4::openssl::DerBytes(i2d_ASN1_TYPE, any).value_or(
                                  std::vector<uint8_t>()),
                              kz4::text::HexCase::kUpper);
  }
  ASN1_TYPE_free(any);
  return hex;
}

// Hex is returned without quotes, while a text holding # gets them, so the text #0401 is written
// "#0401" in quotes and stays distinct from an encoded value.
std::string AttributeValue(const ASN1_STRING* value) {
  if (!IsTextType(ASN1_STRING_type(value))) {
    return HexOfDer(value);
  }
  const auto text = kz4::openssl::Utf8Text(value);
  if (!text) {
    return HexOfDer(value);
  }
  return QuotedValue(*text);
}

}  // namespace

std::string SerialNumberText(const X509* cert) {
  const auto der = kz4::openssl::DerBytes(i2d_ASN1_INTEGER, X509_get0_serialNumber(cert));
  if (!der || der->size() <= 2) {
    return {};
  }
  // Skip the tag and the length octets.
  size_t offset = 2;
  // A length octet with its high bit set gives in its low seven bits how many length octets
  // follow. 02 03 00 9A 3F has its content at offset 2; content of 128 octets starts 02 81 80, so
  // its offset is 3.
  if (((*der)[1] & 0x80) != 0) {
    offset += (*der)[1] & 0x7F;
  }
  if (offset >= der->size()) {
    return {};
  }
  return kz4::text::HexText(std::span<const uint8_t>(*der).subspan(offset),
                            kz4::text::HexCase::kUpper);
}

std::string SimpleDisplayName(const CertContext& cert) {
  return DisplayName(cert.Certificate(), X509_get_subject_name(cert.Certificate()),
                     NID_subject_alt_name);
}

std::string IssuerSimpleDisplayName(const CertContext& cert) {
  return DisplayName(cert.Certificate(), X509_get_issuer_name(cert.Certificate()),
                     NID_issuer_alt_name);
}

std::string X500NameString(const X509_NAME* name) {
  std::string text;
  if (name == nullptr) {
    return text;
  }
  const int count = X509_NAME_entry_count(name);
  int index = count - 1;
  // Each round writes one RDN, entries first to index, then steps to the entry before it. With C,
  // then O and OU in one set, then CN, index goes 3, 2, 0 and the result reads CN, O + OU, C. An
  // empty name starts at -1 and gives empty text.
  while (index >= 0) {
    // Entries of one RDN share its set number; find where the RDN begins.
    const int set = X509_NAME_ENTRY_set(X509_NAME_get_entry(name, index));
    int first = index;
    while (first > 0 && X509_NAME_ENTRY_set(X509_NAME_get_entry(name, first - 1)) == set) {
      --first;
    }
    if (!text.empty()) {
      text += ", ";
    }
    for (int i = first; i <= index; ++i) {
      const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
      if (i > first) {
        text += " + ";
      }
      text += AttributeKey(X509_NAME_ENTRY_get_object(entry));
      text += '=';
      text += AttributeValue(X509_NAME_ENTRY_get_data(entry));
    }
    index = first - 1;
  }
  return text;
}

std::string SubjectX500Name(const CertContext& cert) {
  return X500NameString(X509_get_subject_name(cert.Certificate()));
}

std::string IssuerX500Name(const CertContext& cert) {
  return X500NameString(X509_get_issuer_name(cert.Certificate()));
}

}  // namespace kz4::certstore
