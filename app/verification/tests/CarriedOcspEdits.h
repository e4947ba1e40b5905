// Hand edits of the OCSP answers a signature's validation data carry, and certificates and answers
// of an attacker's own, for the worker's rows over carried answers: the answers are read from and
// written back into a signature document's text as the engine wrote them.
#pragma once

#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "OpenSslOwned.h"
#include "OpenSslProtocolOwned.h"
#include "common/Base64Text.h"

namespace carriedocsp {

using Bytes = std::vector<uint8_t>;

inline constexpr char kOcspValuesOpen[] = "<xades:OCSPValues";
inline constexpr char kOcspValuesClose[] = "</xades:OCSPValues>";
inline constexpr char kAnswerOpen[] = "<xades:EncapsulatedOCSPValue";
inline constexpr char kAnswerClose[] = "</xades:EncapsulatedOCSPValue>";

// The place of the `block`-th OCSPValues element's content (0 the first in the text).
struct Span {
  size_t begin = std::string::npos;
  size_t end = std::string::npos;
};
inline Span OcspValuesContent(const std::string& document, size_t block) {
  size_t at = document.find(kOcspValuesOpen);
  for (size_t i = 0; i < block && at != std::string::npos; ++i) {
    at = document.find(kOcspValuesOpen, at + 1);
  }
  if (at == std::string::npos) {
    return {};
  }
  const size_t begin = document.find('>', at) + 1;
  return {begin, document.find(kOcspValuesClose, begin)};
}

// The DER of the answers of the `block`-th OCSPValues element, in order.
inline std::vector<Bytes> Answers(const std::string& document, size_t block = 0) {
  const Span content = OcspValuesContent(document, block);
  std::vector<Bytes> answers;
  for (size_t at = document.find(kAnswerOpen, content.begin);
       content.end != std::string::npos && at < content.end;
       at = document.find(kAnswerOpen, at + 1)) {
    const size_t begin = document.find('>', at) + 1;
    // The engine writes its line ends as character references.
    std::string text = document.substr(begin, document.find('<', begin) - begin);
    for (size_t end = text.find("&#xD;"); end != std::string::npos; end = text.find("&#xD;")) {
      text.erase(end, 5);
    }
    const std::vector<unsigned char> der = Base64TextToBytes(text);
    answers.emplace_back(der.begin(), der.end());
  }
  return answers;
}

// The document with the `block`-th OCSPValues element holding these answers instead.
inline std::string WithAnswers(std::string document, const std::vector<Bytes>& answers,
                               size_t block = 0) {
  const Span content = OcspValuesContent(document, block);
  if (content.end == std::string::npos) {
    return {};
  }
  std::string values;
  for (const Bytes& answer : answers) {
    values += std::string(kAnswerOpen) + ">" +
              BytesToBase64Text(std::vector<unsigned char>(answer.begin(), answer.end())) +
              kAnswerClose;
  }
  return document.replace(content.begin, content.end - content.begin, values);
}

// The document with one more certificate as the first of its CertificateValues.
inline std::string WithCarriedCertificate(std::string document, const Bytes& der) {
  const size_t at = document.find("<xades:CertificateValues");
  if (at == std::string::npos) {
    return {};
  }
  return document.insert(document.find('>', at) + 1,
                         "<xades:EncapsulatedX509Certificate>" +
                             BytesToBase64Text(std::vector<unsigned char>(der.begin(), der.end())) +
                             "</xades:EncapsulatedX509Certificate>");
}

// The serial number an answer's first entry speaks of, as hexadecimal; empty when unreadable.
inline std::string AnswerSerial(const Bytes& der) {
  const unsigned char* p = der.data();
  const kz4::openssl::OcspResponsePtr response(
      d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size())));
  const kz4::openssl::OcspBasicResponsePtr basic(response ? OCSP_response_get1_basic(response.get())
                                                          : nullptr);
  OCSP_SINGLERESP* single = basic ? OCSP_resp_get0(basic.get(), 0) : nullptr;
  ASN1_INTEGER* serial = nullptr;
  if (single == nullptr ||
      OCSP_id_get0_info(nullptr, nullptr, nullptr, &serial,
                        const_cast<OCSP_CERTID*>(OCSP_SINGLERESP_get0_id(single))) != 1) {
    return {};
  }
  kz4::openssl::Owned<BIGNUM, BN_free> number(ASN1_INTEGER_to_BN(serial, nullptr));
  char* hex = number ? BN_bn2hex(number.get()) : nullptr;
  const std::string text = hex != nullptr ? hex : "";
  OPENSSL_free(hex);
  return text;
}

// When the answer was produced, by OpenSSL's reading; nothing when unreadable.
inline std::optional<std::time_t> AnswerProducedAt(const Bytes& der) {
  const unsigned char* p = der.data();
  const kz4::openssl::OcspResponsePtr response(
      d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size())));
  const kz4::openssl::OcspBasicResponsePtr basic(response ? OCSP_response_get1_basic(response.get())
                                                          : nullptr);
  std::tm produced{};
  if (!basic || ASN1_TIME_to_tm(OCSP_resp_get0_produced_at(basic.get()), &produced) != 1) {
    return std::nullopt;
  }
  return timegm(&produced);
}

inline std::string CertificateSerial(const X509* certificate) {
  kz4::openssl::Owned<BIGNUM, BN_free> number(
      ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr));
  char* hex = number ? BN_bn2hex(number.get()) : nullptr;
  const std::string text = hex != nullptr ? hex : "";
  OPENSSL_free(hex);
  return text;
}

// The answers about the certificate, and the others.
struct Sorted {
  std::vector<Bytes> about;
  std::vector<Bytes> others;
  // All of them, those about the certificate first.
  std::vector<Bytes> Carried() const {
    std::vector<Bytes> all = about;
    all.insert(all.end(), others.begin(), others.end());
    return all;
  }
};
inline Sorted SortedAnswers(const std::vector<Bytes>& answers, const X509* certificate) {
  Sorted sorted;
  for (const Bytes& answer : answers) {
    (AnswerSerial(answer) == CertificateSerial(certificate) ? sorted.about : sorted.others)
        .push_back(answer);
  }
  return sorted;
}

// A certificate of an attacker's own with its key: the subject name given, issued by the issuer
// (self-signed when the issuer is null), a CA or an OCSP-signing responder.
struct Made {
  kz4::openssl::X509Ptr certificate;
  kz4::openssl::EvpPkeyPtr key;
  Bytes der;
};
inline Made MakeCertificate(const X509_NAME* subject, const X509* issuer, EVP_PKEY* issuerKey,
                            bool ca) {
  Made made;
  made.key.reset(EVP_RSA_gen(2048));
  made.certificate.reset(X509_new());
  X509* c = made.certificate.get();
  std::time_t now = std::time(nullptr);
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), static_cast<long>(now & 0x7FFFFFFF));
  X509_time_adj_ex(X509_getm_notBefore(c), -30, 0, &now);
  X509_time_adj_ex(X509_getm_notAfter(c), 365, 0, &now);
  X509_set_subject_name(c, subject);
  X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : subject);
  X509_set_pubkey(c, made.key.get());
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer != nullptr ? const_cast<X509*>(issuer) : c, c, nullptr, nullptr,
                 0);
  const char* const extensions[][2] = {
      {"basicConstraints", ca ? "critical,CA:TRUE" : "critical,CA:FALSE"},
      {"keyUsage",
       ca ? "critical,keyCertSign,cRLSign,digitalSignature" : "critical,digitalSignature"},
      {"extendedKeyUsage", ca ? nullptr : "OCSPSigning"},
  };
  for (const auto& [name, value] : extensions) {
    if (value != nullptr) {
      X509_EXTENSION* extension = X509V3_EXT_conf(nullptr, &context, name, value);
      X509_add_ext(c, extension, -1);
      X509_EXTENSION_free(extension);
    }
  }
  if (X509_sign(c, issuerKey != nullptr ? issuerKey : made.key.get(), EVP_sha256()) <= 0) {
    return {};
  }
  unsigned char* out = nullptr;
  const int length = i2d_X509(c, &out);
  made.der.assign(out, out + (length > 0 ? length : 0));
  OPENSSL_free(out);
  return made;
}

}  // namespace carriedocsp
