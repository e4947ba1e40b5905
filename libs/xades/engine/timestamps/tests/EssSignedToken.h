// Time-stamp tokens whose ESS signing-certificate attribute the test writes itself: the
// TSTInfo of a token openssl ts made, signed again through OpenSSL's CMS API with a
// SigningCertificate (RFC 2634) or SigningCertificateV2 (RFC 5035) attribute listing the
// ESSCertIDs given, in the given order. openssl ts cannot list a certificate it does not carry,
// such as an attribute certificate.
#pragma once

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OpenSslOutput.h"
#include "OpenSslOwned.h"
#include "OpenSslProtocolOwned.h"

namespace esstest {

using Der = std::vector<uint8_t>;

// One DER element: the tag, the length (short or long form) and the content.
inline Der Tlv(uint8_t tag, const Der& content) {
  Der out{tag};
  Der length;
  for (size_t n = content.size(); n > 0; n >>= 8) {
    length.insert(length.begin(), static_cast<uint8_t>(n & 0xFF));
  }
  if (content.size() < 0x80) {
    out.push_back(static_cast<uint8_t>(content.size()));
  } else {
    out.push_back(static_cast<uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline Der Joined(std::initializer_list<Der> parts) {
  Der out;
  for (const Der& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

inline kz4::openssl::X509Ptr ReadCertificate(const std::filesystem::path& pem) {
  const kz4::openssl::BioPtr bio(BIO_new_file(pem.c_str(), "r"));
  return kz4::openssl::X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)
                                   : nullptr);
}

// The ESSCertID (SHA-1) or ESSCertIDv2 of the DER bytes of a certificate, with the issuer and
// serial number of the X.509 certificate when given. A v2 digest is made with hash and names the
// algorithm stated (hash when none), left out when it is SHA-256, the default.
inline Der EssCertId(const Der& der, bool v2, const X509* issuerSerialOf = nullptr,
                     const EVP_MD* hash = EVP_sha256(), const EVP_MD* stated = nullptr) {
  const EVP_MD* digestedWith = v2 ? hash : EVP_sha1();
  stated = stated != nullptr ? stated : digestedWith;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(der.data(), der.size(), digest, &length, digestedWith, nullptr);
  Der content = Tlv(0x04, Der(digest, digest + length));
  if (v2 && EVP_MD_get_type(stated) != NID_sha256) {
    const kz4::openssl::Owned<X509_ALGOR, X509_ALGOR_free> algorithm(X509_ALGOR_new());
    if (algorithm) {
      X509_ALGOR_set_md(algorithm.get(), stated);
    }
    content = Joined(
        {kz4::openssl::DerBytes(i2d_X509_ALGOR, algorithm.get()).value_or(Der()), content});
  }
  if (issuerSerialOf != nullptr) {
    const Der name =
        kz4::openssl::DerBytes(i2d_X509_NAME, X509_get_issuer_name(issuerSerialOf)).value_or(Der());
    const Der serial =
        kz4::openssl::DerBytes(i2d_ASN1_INTEGER, X509_get0_serialNumber(issuerSerialOf))
            .value_or(Der());
    // IssuerSerial: GeneralNames holding the directoryName [4], then the serial number.
    content = Joined({content, Tlv(0x30, Joined({Tlv(0x30, Tlv(0xA4, name)), serial}))});
  }
  return Tlv(0x30, content);
}

// The token's TSTInfo signed again by the certificate and key (PEM files) with one signing-
// certificate attribute (v2: SigningCertificateV2) listing the ESSCertIDs, or with none when no
// list is given; the certificate and those of the chain file (PEM, when named) are carried in
// the token, as the authority carries them. Empty when OpenSSL refuses.
inline Der SignedWithEss(const Der& token, const std::filesystem::path& certificatePem,
                         const std::filesystem::path& keyPem,
                         const std::filesystem::path& chainPem, bool v2,
                         const std::optional<std::vector<Der>>& certIds) {
  const kz4::openssl::CmsContentInfoPtr original(
      kz4::openssl::DecodeWholeDer<CMS_ContentInfo, CMS_ContentInfo_free>(
          d2i_CMS_ContentInfo, token.data(), token.size()));
  ASN1_OCTET_STRING** content = original ? CMS_get0_content(original.get()) : nullptr;
  const kz4::openssl::X509Ptr certificate = ReadCertificate(certificatePem);
  const kz4::openssl::BioPtr keyFile(BIO_new_file(keyPem.c_str(), "r"));
  const kz4::openssl::EvpPkeyPtr key(
      keyFile ? PEM_read_bio_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr) : nullptr);
  if (content == nullptr || *content == nullptr || !certificate || !key) {
    return {};
  }
  Der list;
  for (const Der& id : certIds.value_or(std::vector<Der>())) {
    list.insert(list.end(), id.begin(), id.end());
  }
  const Der attribute = Tlv(0x30, Tlv(0x30, list));
  const int flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
  const kz4::openssl::CmsContentInfoPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
  if (!cms || CMS_set1_eContentType(cms.get(), OBJ_nid2obj(NID_id_smime_ct_TSTInfo)) != 1) {
    return {};
  }
  const kz4::openssl::BioPtr chain(chainPem.empty() ? nullptr
                                                    : BIO_new_file(chainPem.c_str(), "r"));
  while (chain) {
    const kz4::openssl::X509Ptr carried(
        PEM_read_bio_X509(chain.get(), nullptr, nullptr, nullptr));
    if (!carried) {
      ERR_clear_error();  // the end of the file
      break;
    }
    if (CMS_add1_cert(cms.get(), carried.get()) != 1) {
      return {};
    }
  }
  CMS_SignerInfo* signer =
      CMS_add1_signer(cms.get(), certificate.get(), key.get(), EVP_sha256(), flags);
  const int nid = v2 ? NID_id_smime_aa_signingCertificateV2 : NID_id_smime_aa_signingCertificate;
  const kz4::openssl::BioPtr data(
      BIO_new_mem_buf(ASN1_STRING_get0_data(*content), ASN1_STRING_length(*content)));
  if (signer == nullptr || !data ||
      (certIds && CMS_signed_add1_attr_by_NID(signer, nid, V_ASN1_SEQUENCE, attribute.data(),
                                              static_cast<int>(attribute.size())) != 1) ||
      CMS_final(cms.get(), data.get(), nullptr, CMS_BINARY) != 1) {
    return {};
  }
  return kz4::openssl::DerBytes(i2d_CMS_ContentInfo, cms.get()).value_or(Der());
}

}  // namespace esstest
