#include "IssuerNameMatch.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <unicode/usprep.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "AsciiCase.h"
#include "OpenSslOutput.h"
#include "Utf.h"

namespace kz4::xades::verification {

namespace {

constexpr char32_t kSpace = U' ';
// A byte of a value that is not well-formed UTF-8, or of one the preparation prohibits, is kept
// as this plus the byte: it compares with itself only, never with a character.
constexpr char32_t kUnpreparedByte = 0x110000;

// RFC 4518's preparation for matching that ignores case, as ICU implements it: characters mapped
// to nothing or to SPACE, case folded, normalised to NFKC, prohibited characters refused. Opened
// once for the process; null when ICU's data is missing.
const UStringPrepProfile* CaseIgnoringProfile() {
  static const UStringPrepProfile* const profile = [] {
    UErrorCode status = U_ZERO_ERROR;
    UStringPrepProfile* opened = usprep_openByType(USPREP_RFC4518_LDAP_CI, &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return profile;
}

// The characters of the UTF-8 text after that preparation; nothing when the text is not
// well-formed UTF-8 or holds a prohibited character.
std::optional<std::u32string> PreparedCharacters(std::string_view utf8) {
  std::u16string units;
  const UStringPrepProfile* profile = CaseIgnoringProfile();
  if (profile == nullptr || !kz4::text::Utf8ToUtf16(utf8, units)) {
    return std::nullopt;
  }
  const int32_t length = static_cast<int32_t>(units.size());
  UErrorCode status = U_ZERO_ERROR;
  // A first call measures: mapping and normalisation may lengthen the text.
  const int32_t needed = usprep_prepare(profile, units.data(), length, nullptr, 0,
                                        USPREP_ALLOW_UNASSIGNED, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    return std::nullopt;
  }
  std::u16string prepared(static_cast<size_t>(needed), u'\0');
  status = U_ZERO_ERROR;
  usprep_prepare(profile, units.data(), length, prepared.data(), needed, USPREP_ALLOW_UNASSIGNED,
                 nullptr, &status);
  if (U_FAILURE(status)) {
    return std::nullopt;
  }
  std::u32string characters;
  for (int32_t i = 0; i < needed;) {
    UChar32 c = 0;
    U16_NEXT(prepared.data(), i, needed, c);
    characters.push_back(static_cast<char32_t>(c));
  }
  return characters;
}

// A string value as it is compared: prepared as RFC 4518 prepares it, then leading and trailing
// space dropped and each inner run of space taken as one (its insignificant space handling).
std::u32string PreparedValue(std::string_view utf8) {
  const std::optional<std::u32string> characters = PreparedCharacters(utf8);
  std::u32string prepared;
  if (!characters) {
    for (const char byte : utf8) {
      prepared.push_back(kUnpreparedByte + static_cast<unsigned char>(byte));
    }
    return prepared;
  }
  bool spaceBefore = false;
  for (const char32_t c : *characters) {
    if (c == kSpace) {
      spaceBefore = !prepared.empty();
      continue;
    }
    if (spaceBefore) {
      prepared.push_back(kSpace);
      spaceBefore = false;
    }
    prepared.push_back(c);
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
