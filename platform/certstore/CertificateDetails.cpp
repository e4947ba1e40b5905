/*
 * Decodes one certificate in the constructor and answers every later question from that decoded
 * form. Each accessor checks it first and gives an empty or false result when the decoding failed.
 * OpenSSL prints its text into a memory BIO, which is read back as a string and turned into
 * UTF-16. The chain is built from the candidates' bytes, decoded anew for each call, so nothing is
 * kept between calls.
 */
#include "CertificateDetails.h"

#include <openssl/bio.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <string_view>

#include "CertificateFields.h"
#include "Utf.h"

namespace kz4::certstore {

using kz4::openssl::BioPtr;
using kz4::openssl::DecodeWholeDer;
using kz4::openssl::X509Ptr;

namespace {

// Everything written into a memory BIO, as text.
std::string Written(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

std::u16string U16(const std::string& text) { return kz4::text::ToUtf16(text); }

// The lines of openssl's indented print without the indentation and the blanks at their ends.
std::string Unindented(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may have no LF: npos + 1 would wrap to 0 and take the same text again without
    // end, so the rest is set to empty instead.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t first = line.find_first_not_of(' ');
    // Lines of blanks alone are dropped, and an LF goes only between kept lines: "  A", an empty
    // line and "    B" give "A", LF, "B".
    if (first == std::string_view::npos) {
      continue;
    }
    line = line.substr(first);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (!out.empty()) {
      out += '\n';
    }
    out += line;
  }
  return out;
}

X509Ptr Decode(const std::vector<uint8_t>& der) {
  return DecodeWholeDer<X509, X509_free>(d2i_X509, der.data(), der.size());
}

}  // namespace

CertificateDetails::CertificateDetails(const std::vector<uint8_t>& der) : m_cert(Decode(der)) {
  if (m_cert) {
    m_der = der;
  }
}

std::u16string CertificateDetails::SerialNumber() const {
  if (!m_cert) {
    return {};
  }
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || i2a_ASN1_INTEGER(bio.get(), X509_get0_serialNumber(m_cert.get())) <= 0) {
    return {};
  }
  return U16(Written(bio.get()));
}

std::vector<CertificateExtension> CertificateDetails::Extensions() const {
  std::vector<CertificateExtension> out;
  if (!m_cert) {
    return out;
  }
  const int count = X509_get_ext_count(m_cert.get());
  for (int index = 0; index < count; ++index) {
    X509_EXTENSION* extension = X509_get_ext(m_cert.get(), index);
    BioPtr name(BIO_new(BIO_s_mem()));
    BioPtr value(BIO_new(BIO_s_mem()));
    if (!name || !value) {
      return out;
    }
    // The heading and the value as "openssl x509 -text" prints them: an extension openssl
    // cannot read is shown as the dump of its bytes.
    i2a_ASN1_OBJECT(name.get(), X509_EXTENSION_get_object(extension));
    if (X509_EXTENSION_get_critical(extension) != 0) {
      BIO_puts(name.get(), ": critical");
    }
    if (X509V3_EXT_print(value.get(), extension, X509V3_EXT_DEFAULT, 0) <= 0) {
      (void)BIO_reset(value.get());
      // The BIO was emptied first, so a print that failed halfway leaves nothing in front of the
      // dump.
      ASN1_STRING_print(value.get(), X509_EXTENSION_get_data(extension));
    }
    out.push_back({U16(Written(name.get())), U16(Unindented(Written(value.get())))});
  }
  return out;
}

std::u16string CertificateDetails::Pem() const {
  return m_cert ? U16(CertificatePem(m_cert.get())) : std::u16string();
}

bool CertificateDetails::IsSelfIssued() const {
  return m_cert && X509_NAME_cmp(X509_get_subject_name(m_cert.get()), X509_get_issuer_name(m_cert.get())) == 0;
}

std::vector<std::vector<uint8_t>> CertificateDetails::ChainUp(
    const std::vector<std::vector<uint8_t>>& candidates) const {
  std::vector<std::vector<uint8_t>> chain;
  if (!m_cert) {
    return chain;
  }
  std::vector<X509Ptr> decoded;
  for (const std::vector<uint8_t>& der : candidates) {
    // A candidate that does not decode stays as a null entry, so an index means the same
    // certificate in decoded and in candidates.
    decoded.push_back(Decode(der));
  }
  chain.push_back(m_der);
  // Borrowed: m_cert or decoded owns what it points to until the return. With 3 candidates the
  // walk ends at 4 entries at the latest.
  X509* current = m_cert.get();
  // A loop of certificates naming each other cannot make the chain endless.
  while (chain.size() <= candidates.size() &&
         X509_NAME_cmp(X509_get_subject_name(current), X509_get_issuer_name(current)) != 0) {
    X509* issuer = nullptr;
    size_t found = 0;
    for (size_t index = 0; index < decoded.size() && issuer == nullptr; ++index) {
      X509* candidate = decoded[index].get();
      // Names and key identifiers are compared before the costlier signature check. Only 1 counts
      // as verified, since X509_verify can also return a negative value on an error. The first
      // candidate that passes both is taken.
      if (candidate != nullptr && X509_check_issued(candidate, current) == X509_V_OK) {
        EVP_PKEY* key = X509_get0_pubkey(candidate);
        if (key != nullptr && X509_verify(current, key) == 1) {
          issuer = candidate;
          found = index;
        }
      }
    }
    if (issuer == nullptr) {
      break;
    }
    chain.push_back(candidates[found]);
    current = issuer;
  }
  return chain;
}

}  // namespace kz4::certstore
