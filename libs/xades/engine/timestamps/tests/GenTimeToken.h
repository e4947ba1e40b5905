// Tokens of the test PKI's time-stamp authority with a genTime of the test's choosing, made by
// OpenSSL's time-stamp responder over the imprint of a token the loopback authority granted.
#pragma once

#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <ctime>
#include <filesystem>
#include <memory>

#include "OpenSslOwned.h"
#include "OpenSslProtocolOwned.h"
#include "tests/TimeStampTestSupport.h"

namespace tstest {

// The PEM file's certificate or key.
inline kz4::openssl::X509Ptr CertificateAt(const fs::path& file) {
  // A file that can't be opened gives a null BIO and a file without a PEM certificate fails to
  // parse, so the caller gets a null pointer in both cases.
  const std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(file.c_str(), "r"), &BIO_free);
  return kz4::openssl::X509Ptr(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)
                                  : nullptr);
}
inline kz4::openssl::EvpPkeyPtr KeyAt(const fs::path& file) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(file.c_str(), "r"), &BIO_free);
  // With neither a callback nor a passphrase passed, OpenSSL would ask for one on the terminal, so
  // the key file has to be unencrypted.
  return kz4::openssl::EvpPkeyPtr(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr)
                                     : nullptr);
}

inline int GenTimeOf(TS_RESP_CTX*, void* data, long* seconds, long* microseconds) {
  *seconds = static_cast<long>(*static_cast<const std::time_t*>(data));
  *microseconds = 0;
  // Nonzero tells the responder that the time was supplied; zero would make it give up on the
  // token.
  return 1;
}

// A token over the imprint of `model` (a token the test authority granted), made by OpenSSL's
// time-stamp responder with the test PKI's authority and a genTime of our choosing; with a second
// SignerInfo (another key's, over the same content) when asked.
inline Bytes TokenAt(const fs::path& pki, const Bytes& model, std::time_t genTime,
                      bool secondSigner) {
  // d2i_PKCS7 moves the pointer it is given past the bytes it read, hence a separate variable.
  const unsigned char* p = model.data();
  const std::unique_ptr<PKCS7, decltype(&PKCS7_free)> modelToken(
      d2i_PKCS7(nullptr, &p, static_cast<long>(model.size())), &PKCS7_free);
  const kz4::openssl::TsTstInfoPtr info(modelToken ? PKCS7_to_TS_TST_INFO(modelToken.get())
                                                   : nullptr);
  const std::unique_ptr<TS_REQ, decltype(&TS_REQ_free)> request(TS_REQ_new(), &TS_REQ_free);
  const std::unique_ptr<BIO, decltype(&BIO_free)> requestBytes(BIO_new(BIO_s_mem()), &BIO_free);
  // The request carries the model's own imprint, so the new token covers the same data and differs
  // in its time. It asks for the certificate to be embedded, and is written as DER to memory
  // because the responder reads its request from a BIO.
  if (!info || TS_REQ_set_version(request.get(), 1) != 1 ||
      TS_REQ_set_msg_imprint(request.get(), TS_TST_INFO_get_msg_imprint(info.get())) != 1 ||
      TS_REQ_set_cert_req(request.get(), 1) != 1 ||
      i2d_TS_REQ_bio(requestBytes.get(), request.get()) != 1) {
    return {};
  }
  const kz4::openssl::X509Ptr authority = CertificateAt(pki / "tsa.crt");
  const kz4::openssl::EvpPkeyPtr key = KeyAt(pki / "tsa.key");
  const std::unique_ptr<TS_RESP_CTX, decltype(&TS_RESP_CTX_free)> responder(TS_RESP_CTX_new(),
                                                                            &TS_RESP_CTX_free);
  const std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> policy(
      OBJ_txt2obj("1.2.3.4.1", 1), &ASN1_OBJECT_free);
  TS_RESP_CTX_set_signer_cert(responder.get(), authority.get());
  TS_RESP_CTX_set_signer_key(responder.get(), key.get());
  TS_RESP_CTX_set_signer_digest(responder.get(), EVP_sha256());
  // The request names no policy, so the responder puts this default one in the token.
  TS_RESP_CTX_set_def_policy(responder.get(), policy.get());
  // The responder rejects an imprint whose digest algorithm is not on this list: a model over
  // SHA-512 would end in empty bytes.
  TS_RESP_CTX_add_md(responder.get(), EVP_sha1());
  TS_RESP_CTX_add_md(responder.get(), EVP_sha256());
  // The responder keeps only the address of the parameter, which stays valid because the response
  // is created before this function returns.
  TS_RESP_CTX_set_time_cb(responder.get(), &GenTimeOf, &genTime);
  const std::unique_ptr<TS_RESP, decltype(&TS_RESP_free)> response(
      TS_RESP_create_response(responder.get(), requestBytes.get()), &TS_RESP_free);
  // A rejected request still yields a response, but one with no token. The token belongs to the
  // response and is not freed separately.
  PKCS7* token = response ? TS_RESP_get_token(response.get()) : nullptr;
  unsigned char* der = nullptr;
  const int length = token != nullptr ? i2d_PKCS7(token, &der) : -1;
  // Without a token, der is null and length is -1; the clamp to 0 makes that an empty range.
  Bytes bytes(der, der + std::max(length, 0));
  OPENSSL_free(der);
  if (!secondSigner || bytes.empty()) {
    return bytes;
  }
  p = bytes.data();
  const kz4::openssl::CmsContentInfoPtr cms(
      d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(bytes.size())));
  const kz4::openssl::X509Ptr other = CertificateAt(pki / "tsa-untrusted.crt");
  const kz4::openssl::EvpPkeyPtr otherKey = KeyAt(pki / "tsa-untrusted.key");
  // CMS_REUSE_DIGEST copies the content digest from the existing SignerInfo and signs at once. It
  // needs one of the same algorithm, so SHA-256 here must match the responder's signer digest
  // above.
  if (!cms || CMS_add1_signer(cms.get(), other.get(), otherKey.get(), EVP_sha256(),
                              CMS_REUSE_DIGEST | CMS_BINARY) == nullptr) {
    return {};
  }
  // i2d allocates a buffer only when the pointer is null; the old value points at freed memory.
  der = nullptr;
  const int cmsLength = i2d_CMS_ContentInfo(cms.get(), &der);
  bytes.assign(der, der + std::max(cmsLength, 0));
  OPENSSL_free(der);
  return bytes;
}

// The hex digest of the token's message imprint.
inline std::string ImprintHexOf(const Bytes& token) {
  const unsigned char* p = token.data();
  const std::unique_ptr<PKCS7, decltype(&PKCS7_free)> pkcs7(
      d2i_PKCS7(nullptr, &p, static_cast<long>(token.size())), &PKCS7_free);
  const kz4::openssl::TsTstInfoPtr info(pkcs7 ? PKCS7_to_TS_TST_INFO(pkcs7.get()) : nullptr);
  if (!info) {
    return {};
  }
  // The digest points into info, so info has to outlive the loop.
  const ASN1_OCTET_STRING* digest = TS_MSG_IMPRINT_get_msg(TS_TST_INFO_get_msg_imprint(info.get()));
  std::string hex;
  // Two hex digits and the terminator: byte 0x0A becomes "0a", and a 32-byte SHA-256 digest gives
  // 64 characters.
  char pair[3];
  for (int i = 0; i < ASN1_STRING_length(digest); ++i) {
    std::snprintf(pair, sizeof pair, "%02x", ASN1_STRING_get0_data(digest)[i]);
    hex += pair;
  }
  return hex;
}

}  // namespace tstest
