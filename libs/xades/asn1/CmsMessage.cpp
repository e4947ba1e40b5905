/*
 * Opens a CMS message with OpenSSL and copies its certificates, signers, attributes and content
 * out as plain bytes and text, so that callers hold no OpenSSL pointers. The readers share one
 * decoded structure and start from its signer list or content, answering with a failure value when
 * decoding left it null. Verification works on the same structure but changes it, since it
 * attaches certificates to the signers. A bare SignerInfo is decoded separately into the same
 * record type, through OpenSSL's PKCS7 form.
 */
#include "CmsMessage.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <array>
#include <memory>
#include <vector>

#include "OpenSslOutput.h"

using kz4::openssl::BioPtr;
using kz4::openssl::DerBytes;
using kz4::openssl::X509StackPtr;

namespace {

std::string OidText(const ASN1_OBJECT* object) {
  std::array<char, 128> text{};
  // The last argument asks for the dotted numbers even where OpenSSL knows a name for the object.
  const int length = OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1);
  return length > 0 ? std::string(text.data()) : std::string();
}

std::vector<unsigned char> Encoded(const ASN1_TYPE* value) {
  return DerBytes(i2d_ASN1_TYPE, value).value_or(std::vector<unsigned char>());
}

CmsAttribute ToAttribute(X509_ATTRIBUTE* attribute) {
  return {OidText(X509_ATTRIBUTE_get0_object(attribute)),
          Encoded(X509_ATTRIBUTE_get0_type(attribute, 0))};
}

std::vector<unsigned char> NameDer(const X509_NAME* name) {
  return DerBytes(i2d_X509_NAME, name).value_or(std::vector<unsigned char>());
}

// The INTEGER's content octets as encoded: its DER without tag and length.
std::vector<unsigned char> IntegerContent(const ASN1_INTEGER* serial) {
  const auto der = DerBytes(i2d_ASN1_INTEGER, serial);
  if (!der || der->size() < 2) {
    return {};
  }
  // A length byte with its high bit set tells in its low seven bits how many length bytes follow.
  // 02 01 05 has a header of 2 and gives 05; 02 81 80 and 128 octets has a header of 3. A leading
  // zero that keeps the number positive stays: 02 02 00 80 gives 00 80.
  const size_t header = ((*der)[1] & 0x80) != 0 ? 2 + ((*der)[1] & 0x7F) : 2;
  return header < der->size() ? std::vector<unsigned char>(der->begin() + header, der->end())
                              : std::vector<unsigned char>();
}

}  // namespace

std::shared_ptr<CmsMessage> CmsMessage::Open(std::span<const unsigned char> der) {
  auto message = std::make_shared<CmsMessage>();
  const unsigned char* p = der.data();
  // The decoder moves the pointer it is given, hence the local copy.
  message->m_cms.reset(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  return message;
}

int CmsMessage::CertificateCount() const {
  // The signed type is tested first because CMS_get1_certs also returns null for a signed message
  // without certificates, which must count as 0 and not -2.
  if (!m_cms || CMS_get0_SignerInfos(m_cms.get()) == nullptr) {
    ERR_clear_error();
    return -2;
  }
  const X509StackPtr certificates(CMS_get1_certs(m_cms.get()));
  return certificates ? sk_X509_num(certificates.get()) : 0;
}

int CmsMessage::SignerCount() const {
  STACK_OF(CMS_SignerInfo)* signers = m_cms ? CMS_get0_SignerInfos(m_cms.get()) : nullptr;
  ERR_clear_error();
  return signers != nullptr ? sk_CMS_SignerInfo_num(signers) : -2;
}

bool CmsMessage::Certificate(int index, std::vector<unsigned char>& out) const {
  const X509StackPtr certificates(m_cms ? CMS_get1_certs(m_cms.get()) : nullptr);
  ERR_clear_error();
  // An index outside the stack gives null here. The pointer is borrowed from the stack, so the DER
  // is copied before the stack is freed, and out changes only on success.
  X509* certificate = certificates ? sk_X509_value(certificates.get(), index) : nullptr;
  auto der = DerBytes(i2d_X509, certificate);
  if (!der) {
    return false;
  }
  out = std::move(*der);
  return true;
}

int CmsMessage::Signer(int index, CmsSignerRecord& out) const {
  STACK_OF(CMS_SignerInfo)* signers = m_cms ? CMS_get0_SignerInfos(m_cms.get()) : nullptr;
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, index);
  ERR_clear_error();
  if (signer == nullptr) {
    return -2;
  }
  ASN1_OCTET_STRING* keyId = nullptr;
  X509_NAME* issuer = nullptr;
  ASN1_INTEGER* serial = nullptr;
  // A signer is named either by issuer and serial or by key identifier, and the pointers of the
  // form not used stay null. They belong to the message and must not be freed.
  CMS_SignerInfo_get0_signer_id(signer, &keyId, &issuer, &serial);
  out = {};
  out.issuerDer = NameDer(issuer);
  out.serial = IntegerContent(serial);
  // The count is -1 when the signer has no such attributes, so the loop does not run.
  for (int i = 0; i < CMS_signed_get_attr_count(signer); ++i) {
    out.signedAttributes.push_back(ToAttribute(CMS_signed_get_attr(signer, i)));
  }
  // Kept in a list of their own because the signer's signature does not cover them.
  for (int i = 0; i < CMS_unsigned_get_attr_count(signer); ++i) {
    out.unsignedAttributes.push_back(ToAttribute(CMS_unsigned_get_attr(signer, i)));
  }
  return 0;
}

int CmsMessage::Content(std::vector<unsigned char>& out) const {
  ASN1_OCTET_STRING** content = m_cms ? CMS_get0_content(m_cms.get()) : nullptr;
  ERR_clear_error();
  // The outer pointer is null when there is no message or its type has no content field; the inner
  // one is null when the content is detached.
  if (content == nullptr || *content == nullptr) {
    return -2;
  }
  const int length = ASN1_STRING_length(*content);
  if (length <= 0) {
    return -3;
  }
  const unsigned char* data = ASN1_STRING_get0_data(*content);
  out.assign(data, data + length);
  return 0;
}

// Runs in a fixed order: attach the certificates, check the signature over the signed attributes,
// then digest the content and compare. It is not const because the first step writes into the
// message.
int CmsMessage::Verify(int signerIndex) {
  STACK_OF(CMS_SignerInfo)* signers = m_cms ? CMS_get0_SignerInfos(m_cms.get()) : nullptr;
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, signerIndex);
  if (signer == nullptr) {
    ERR_clear_error();
    return -1;
  }
  // The signer's certificate comes from the message itself; no chain is examined.
  CMS_set1_signers_certs(m_cms.get(), nullptr, 0);
  X509* certificate = nullptr;
  CMS_SignerInfo_get0_algs(signer, nullptr, &certificate, nullptr, nullptr);
  // A detached message carries no content to check the digest against.
  ASN1_OCTET_STRING** content = CMS_get0_content(m_cms.get());
  int result = 0;
  // The attribute signature is checked only when signed attributes exist; without them the
  // signature is over the content itself and is left to the last step.
  if (certificate == nullptr || content == nullptr || *content == nullptr ||
      (CMS_signed_get_attr_count(signer) >= 0 && CMS_SignerInfo_verify(signer) != 1)) {
    result = -1;
  } else {
    const BioPtr data(CMS_dataInit(m_cms.get(), nullptr));
    if (!data) {
      result = -1;
    } else {
      std::array<unsigned char, 4096> buffer{};
      // The reading itself feeds the digest, so the bytes are thrown away but the loop must reach
      // the end: 10000 bytes go through as 4096, 4096 and 1808.
      while (BIO_read(data.get(), buffer.data(), static_cast<int>(buffer.size())) > 0) {
      }
      // With signed attributes this compares the digest with the one they carry; without them it
      // checks the signature, so -3 then also stands for a bad signature.
      result = CMS_SignerInfo_verify_content(signer, data.get()) == 1 ? 0 : -3;
    }
  }
  ERR_clear_error();
  return result;
}

bool DecodeSignerInfo(std::span<const unsigned char> der, CmsSignerRecord& out) {
  const unsigned char* p = der.data();
  const kz4::openssl::Pkcs7SignerInfoPtr signer(
      d2i_PKCS7_SIGNER_INFO(nullptr, &p, static_cast<long>(der.size())));
  ERR_clear_error();
  // This form names its signer by issuer and serial only. Returning before out is reset leaves the
  // caller's record as it was.
  if (!signer || signer->issuer_and_serial == nullptr) {
    return false;
  }
  out = {};
  out.issuerDer = NameDer(signer->issuer_and_serial->issuer);
  out.serial = IntegerContent(signer->issuer_and_serial->serial);
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(signer->auth_attr); ++i) {
    out.signedAttributes.push_back(ToAttribute(sk_X509_ATTRIBUTE_value(signer->auth_attr, i)));
  }
  for (int i = 0; i < sk_X509_ATTRIBUTE_num(signer->unauth_attr); ++i) {
    out.unsignedAttributes.push_back(ToAttribute(sk_X509_ATTRIBUTE_value(signer->unauth_attr, i)));
  }
  return true;
}
