#include "WrittenIssuerSerial.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AsciiCase.h"
#include "Asn1Text.h"
#include "OpenSslOutput.h"
#include "OpenSslOwned.h"

namespace {

using BignumPtr = kz4::openssl::Owned<BIGNUM, BN_free>;
using kz4::text::ToUpperAscii;

constexpr char kBlanks[] = " \t\r\n";

// One attribute of a distinguished name: its type as a canonical short name and its value.
struct NamePart {
  std::string type;
  std::string value;
};
// A relative distinguished name: one attribute, or several ("+" between them) in no order.
using Rdn = std::vector<NamePart>;

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// The short name writers use for an attribute type, upper-cased: numeric forms ("2.5.4.3",
// "OID.2.5.4.3") and the aliases of the common name writers become one name.
std::string CanonicalType(std::string type) {
  type = ToUpperAscii(Trim(type));
  if (type.starts_with("OID.")) {
    type.erase(0, 4);
  }
  if (!type.empty() && std::isdigit(static_cast<unsigned char>(type[0]))) {
    const int nid = OBJ_txt2nid(type.c_str());
    if (nid != NID_undef) {
      type = ToUpperAscii(OBJ_nid2sn(nid));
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

int HexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The string an attribute value written as "#" and the hex of its DER encodes (RFC 4514, 2.4),
// as UTF-8; nothing when the hex does not read as exactly one DER string.
std::optional<std::string> HexDerValue(const std::string& hex) {
  const std::vector<unsigned char> der = Asn1HexToBytes(hex);
  if (der.empty()) {
    return std::nullopt;
  }
  const kz4::openssl::Owned<ASN1_TYPE, ASN1_TYPE_free> value =
      kz4::openssl::DecodeWholeDer<ASN1_TYPE, ASN1_TYPE_free>(d2i_ASN1_TYPE, der.data(),
                                                              der.size());
  ERR_clear_error();
  static constexpr int kStringTypes[] = {V_ASN1_UTF8STRING, V_ASN1_PRINTABLESTRING,
                                         V_ASN1_T61STRING,  V_ASN1_IA5STRING,
                                         V_ASN1_BMPSTRING,  V_ASN1_UNIVERSALSTRING,
                                         V_ASN1_NUMERICSTRING, V_ASN1_VISIBLESTRING};
  if (!value || std::find(std::begin(kStringTypes), std::end(kStringTypes),
                          ASN1_TYPE_get(value.get())) == std::end(kStringTypes)) {
    return std::nullopt;
  }
  std::optional<std::string> text = kz4::openssl::Utf8Text(value->value.asn1_string);
  ERR_clear_error();
  return text;
}

// The RDNs of a name written as text ("CN=a, O=b" or with ";" between them), the attributes of
// one RDN joined by "+", escapes and quotes taken off, a value written as "#" and hex DER read as
// the string it encodes; false when the text does not read as a name.
bool ParseNameText(const std::string& text, std::vector<Rdn>& rdns) {
  rdns.assign(1, Rdn());
  std::string type;
  std::string value;
  bool inValue = false;
  bool quoted = false;
  bool begun = false;    // the value has more than the blanks before it
  bool hexForm = false;  // it began with a "#" that no escape or quote protects
  auto finish = [&]() {
    if (!inValue || Trim(type).empty()) {
      return false;
    }
    std::string read = Trim(value);
    if (hexForm) {
      // The hex follows the "#" at once; blanks may only end it.
      const std::optional<std::string> decoded =
          value.starts_with(read) ? HexDerValue(read) : std::nullopt;
      if (!decoded) {
        return false;
      }
      read = Trim(*decoded);
    }
    rdns.back().push_back({CanonicalType(type), read});
    type.clear();
    value.clear();
    inValue = false;
    begun = false;
    hexForm = false;
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inValue) {
      if (c == '=') {
        inValue = true;
      } else {
        type += c;
      }
      continue;
    }
    if (hexForm && (c == '\\' || c == '"')) {
      return false;  // hex digits are written plainly
    }
    if (c == '\\' && i + 1 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high >= 0 && low >= 0) {
        value += static_cast<char>(high * 16 + low);
        i += 2;
      } else {
        value += text[++i];
      }
      begun = true;
    } else if (c == '"') {
      quoted = !quoted;
      begun = true;
    } else if (!quoted && (c == ',' || c == ';' || c == '+')) {
      if (!finish()) {
        return false;
      }
      if (c != '+') {
        rdns.emplace_back();
      }
    } else if (c == '#' && !quoted && !begun) {
      hexForm = true;
      begun = true;
      value.clear();
    } else {
      value += c;
      begun = begun || std::string_view(kBlanks).find(c) == std::string_view::npos;
    }
  }
  return finish();
}

// The RDNs of the certificate's issuer name in the order of its encoding, each RDN's attributes
// as they stand in its SET.
std::vector<Rdn> IssuerRdns(const X509* certificate) {
  std::vector<Rdn> rdns;
  const X509_NAME* issuer = X509_get_issuer_name(certificate);
  int set = -1;
  for (int i = 0; issuer != nullptr && i < X509_NAME_entry_count(issuer); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(issuer, i);
    const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
    char oid[128] = {};
    const int nid = OBJ_obj2nid(object);
    std::string type = nid != NID_undef ? OBJ_nid2sn(nid) : "";
    if (type.empty() && OBJ_obj2txt(oid, sizeof(oid), object, 1) > 0) {
      type = oid;
    }
    const std::string value =
        kz4::openssl::Utf8Text(X509_NAME_ENTRY_get_data(entry)).value_or(std::string());
    if (rdns.empty() || X509_NAME_ENTRY_set(entry) != set) {
      set = X509_NAME_ENTRY_set(entry);
      rdns.emplace_back();
    }
    rdns.back().push_back({CanonicalType(type), Trim(value)});
  }
  return rdns;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

bool SamePart(const NamePart& a, const NamePart& b) {
  return a.type == b.type && SameText(a.value, b.value);
}

// The same attributes in any order: an RDN is a set.
bool SameRdn(const Rdn& a, const Rdn& b) {
  return a.size() == b.size() && std::is_permutation(a.begin(), a.end(), b.begin(), SamePart);
}

}  // namespace

// Name texts are written most significant RDN first (as the encoding) or last (as RFC 4514
// writes them): either order names the issuer. The attributes of a multi-valued RDN may come in
// any order, but each RDN must be one of the issuer's: a text that splits one into two or joins
// two into one writes another name.
bool NameTextNamesIssuer(const std::string& nameText, const X509* certificate) {
  std::vector<Rdn> written;
  if (certificate == nullptr || !ParseNameText(nameText, written)) {
    return false;
  }
  const std::vector<Rdn> issuer = IssuerRdns(certificate);
  if (issuer.empty() || written.size() != issuer.size()) {
    return false;
  }
  return std::equal(written.begin(), written.end(), issuer.begin(), SameRdn) ||
         std::equal(written.begin(), written.end(), issuer.rbegin(), SameRdn);
}

// Both numbers as canonical decimal text (no leading zeros, "-" only before a number that is
// not 0), which are equal exactly when the integers are; a long run of digits costs no more
// than reading it.
bool SerialTextNamesSerial(const std::string& serialText, const X509* certificate) {
  std::string written = Trim(serialText);
  const bool negative = written.starts_with('-');
  if (negative) {
    written.erase(0, 1);
  }
  if (certificate == nullptr || written.empty() ||
      !std::all_of(written.begin(), written.end(),
                   [](unsigned char c) { return std::isdigit(c) != 0; })) {
    return false;
  }
  written.erase(0, std::min(written.find_first_not_of('0'), written.size() - 1));
  if (negative && written != "0") {
    written.insert(0, "-");
  }
  const BignumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
  const auto decimal = kz4::openssl::TakeText(serial ? BN_bn2dec(serial.get()) : nullptr);
  ERR_clear_error();
  return decimal.has_value() && written == *decimal;
}
