#include "IssuerNameMatch.h"

#include <locale.h>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "AsciiCase.h"
#include "OpenSslOutput.h"
#include "Utf.h"

namespace kz4::xades::verification {

namespace {

constexpr char32_t kSpace = U' ';
// A byte of a value that is not well-formed UTF-8 is kept as this plus the byte: it compares
// with itself only, never with a character.
constexpr char32_t kUndecodedByte = 0x110000;

// The characters RFC 4518 (2.2) maps to SPACE: the white-space controls, NEXT LINE and the
// space, line and paragraph separators.
bool IsSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Letter case by the Unicode tables of the C.UTF-8 locale, whatever locale the process runs
// in; a to z alone when that locale is missing.
char32_t LowerCase(char32_t c) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (unicode == locale_t{}) {
    return c < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c;
  }
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), unicode));
}

// The characters of well-formed UTF-8; nothing for anything else.
std::optional<std::u32string> CodePoints(std::string_view utf8) {
  std::u16string units;
  if (!kz4::text::Utf8ToUtf16(utf8, units)) {
    return std::nullopt;
  }
  std::u32string characters;
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size()) {
      characters.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      characters.push_back(unit);
    }
  }
  return characters;
}

// A string value as it is compared: spaces mapped to SPACE, letters to lower case, leading and
// trailing space dropped and each inner run of space taken as one.
std::u32string PreparedValue(std::string_view utf8) {
  const std::optional<std::u32string> characters = CodePoints(utf8);
  std::u32string prepared;
  if (!characters) {
    for (const char byte : utf8) {
      prepared.push_back(kUndecodedByte + static_cast<unsigned char>(byte));
    }
    return prepared;
  }
  bool spaceBefore = false;
  for (const char32_t c : *characters) {
    if (IsSpace(c)) {
      spaceBefore = !prepared.empty();
      continue;
    }
    if (spaceBefore) {
      prepared.push_back(kSpace);
      spaceBefore = false;
    }
    prepared.push_back(LowerCase(c));
  }
  return prepared;
}

// The short name writers use for an attribute type, upper-cased: numeric forms ("2.5.4.3",
// "OID.2.5.4.3") and the aliases of the common names become one name.
std::string CanonicalType(std::string_view written) {
  std::string type = kz4::text::ToUpperAscii(written);
  const size_t first = type.find_first_not_of(" \t\r\n");
  type.erase(0, std::min(first, type.size()));
  type.erase(type.find_last_not_of(" \t\r\n") + 1);
  if (type.starts_with("OID.")) {
    type.erase(0, 4);
  }
  if (!type.empty() && std::isdigit(static_cast<unsigned char>(type[0]))) {
    const int nid = OBJ_txt2nid(type.c_str());
    if (nid != NID_undef) {
      type = kz4::text::ToUpperAscii(OBJ_nid2sn(nid));
    }
  }
  static const std::pair<const char*, const char*> kAliases[] = {
      {"E", "EMAILADDRESS"}, {"EMAIL", "EMAILADDRESS"}, {"S", "ST"},
      {"G", "GN"},           {"GIVENNAME", "GN"},       {"SURNAME", "SN"}};
  for (const auto& [alias, name] : kAliases) {
    if (type == alias) {
      return name;
    }
  }
  return type;
}

// The type of a name entry as a text writes it: the short name, else the dotted OID.
std::string EntryType(const X509_NAME_ENTRY* entry) {
  const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
  const int nid = OBJ_obj2nid(object);
  if (nid != NID_undef) {
    return OBJ_nid2sn(nid);
  }
  char oid[128] = {};
  return OBJ_obj2txt(oid, sizeof(oid), object, 1) > 0 ? std::string(oid) : std::string();
}

// The attribute of a name entry; nothing when its string value does not read as characters.
std::optional<NameAttribute> EntryAttribute(const X509_NAME_ENTRY* entry) {
  const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
  const int type = ASN1_STRING_type(data);
  if (IsNameStringType(type)) {
    const std::optional<std::string> text = kz4::openssl::Utf8Text(data);
    ERR_clear_error();
    return text ? std::optional(StringAttribute(EntryType(entry), *text)) : std::nullopt;
  }
  NameAttribute other{CanonicalType(EntryType(entry)), {static_cast<char32_t>(type)}, false};
  const unsigned char* bytes = ASN1_STRING_get0_data(data);
  other.value.insert(other.value.end(), bytes, bytes + ASN1_STRING_length(data));
  return other;
}

// The same attributes in any order: an RDN is a set.
bool SameRdn(const NameRdn& a, const NameRdn& b) {
  return a.size() == b.size() && std::is_permutation(a.begin(), a.end(), b.begin());
}

}  // namespace

bool IsNameStringType(int asn1Type) {
  switch (asn1Type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_VISIBLESTRING:
      return true;
    default:
      return false;
  }
}

NameAttribute StringAttribute(std::string_view type, std::string_view utf8Value) {
  return {CanonicalType(type), PreparedValue(utf8Value), true};
}

std::optional<std::vector<NameRdn>> RdnsOf(const X509_NAME* name) {
  std::vector<NameRdn> rdns;
  int set = -1;
  for (int i = 0; name != nullptr && i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    std::optional<NameAttribute> attribute = EntryAttribute(entry);
    if (!attribute) {
      return std::nullopt;
    }
    if (rdns.empty() || X509_NAME_ENTRY_set(entry) != set) {
      set = X509_NAME_ENTRY_set(entry);
      rdns.emplace_back();
    }
    rdns.back().push_back(std::move(*attribute));
  }
  return rdns;
}

bool SameName(const std::vector<NameRdn>& written, const std::vector<NameRdn>& issuer) {
  if (issuer.empty() || written.size() != issuer.size()) {
    return false;
  }
  return std::equal(written.begin(), written.end(), issuer.begin(), SameRdn) ||
         std::equal(written.begin(), written.end(), issuer.rbegin(), SameRdn);
}

}  // namespace kz4::xades::verification
