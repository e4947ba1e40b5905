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

#include "Asn1Text.h"
#include "IssuerNameMatch.h"
#include "OpenSslOutput.h"
#include "OpenSslOwned.h"

namespace {

using BignumPtr = kz4::openssl::Owned<BIGNUM, BN_free>;
using kz4::xades::verification::IsNameStringType;
using kz4::xades::verification::NameRdn;
using kz4::xades::verification::RdnsOf;
using kz4::xades::verification::SameName;
using kz4::xades::verification::StringAttribute;

constexpr char kBlanks[] = " \t\r\n";

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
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
  if (!value || !IsNameStringType(ASN1_TYPE_get(value.get()))) {
    return std::nullopt;
  }
  std::optional<std::string> text = kz4::openssl::Utf8Text(value->value.asn1_string);
  ERR_clear_error();
  return text;
}

// The RDNs of a name written as text ("CN=a, O=b" or with ";" between them), the attributes of
// one RDN joined by "+", escapes and quotes taken off, a value written as "#" and hex DER read as
// the string it encodes; false when the text does not read as a name.
bool ParseNameText(const std::string& text, std::vector<NameRdn>& rdns) {
  rdns.assign(1, NameRdn());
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
    rdns.back().push_back(StringAttribute(type, read));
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

}  // namespace

// Name texts are written most significant RDN first (as the encoding) or last (as RFC 4514
// writes them): either order names the issuer (SameName).
bool NameTextNamesIssuer(const std::string& nameText, const X509* certificate) {
  std::vector<NameRdn> written;
  if (certificate == nullptr || !ParseNameText(nameText, written)) {
    return false;
  }
  const std::optional<std::vector<NameRdn>> issuer = RdnsOf(X509_get_issuer_name(certificate));
  return issuer && SameName(written, *issuer);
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
    written = "-" + written;
  }
  const BignumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
  const auto decimal = kz4::openssl::TakeText(serial ? BN_bn2dec(serial.get()) : nullptr);
  ERR_clear_error();
  return decimal.has_value() && written == *decimal;
}
