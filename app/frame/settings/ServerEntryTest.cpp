#include "ServerEntryTest.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstring>

#include "AppLog.h"
#include "CertContext.h"
#include "CrlContext.h"
#include "KZ4Capicom.h"
#include "KZ4Certificate.h"
#include "KZ4File.h"
#include "KZ4XAdES.h"
#include "MyCertificate.h"
#include "OpenSslOwned.h"
#include "TextConversions.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CrlContext;
using kz4::certstore::CrlContextPtr;

constexpr char kFilePrefix[] = "file://";
constexpr char kHttpPrefix[] = "http://";
// The HTTP layer's own deadline bounds the download.
constexpr long kLayerDeadline = 0;
// InstallCRL: the source is the list itself as base64 text.
constexpr uint32_t kInstallFromText = 0x1;

std::u16string ThumbprintOf(const std::vector<uint8_t>& der) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(der.data(), der.size(), digest);
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string text;
  for (const unsigned char byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

// The store of "MY" is searched the way the signing settings find their certificate.
std::optional<std::vector<uint8_t>> FindInPersonalStore(std::u16string_view thumbprint) {
  KZ4Capicom capicom;
  kz4::certstore::CertContextPtr certificate;
  if (capicom.selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH,
                                kz4::win::Variant::FromText(std::u16string(thumbprint)), "", "",
                                &certificate, nullptr, 1) != 1 ||
      certificate == nullptr) {
    return std::nullopt;
  }
  return certificate->Der();
}

// The bytes the address names: a "file:///" file or an "http://" download (either scheme in any
// letter case); nothing for any other address or when reading fails.
std::optional<std::vector<unsigned char>> ReadCrlSource(const std::string& address) {
  KZ4File file;
  std::vector<unsigned char> bytes;
  if (file.isItFile(address.c_str())) {
    const std::u16string path =
        PercentDecode(WideFromNarrow(std::string_view(address).substr(std::strlen(kFilePrefix))));
    if (file.GetFileViaPath(NarrowFromWide(path).c_str(), bytes) <= 0) {
      return std::nullopt;
    }
    return bytes;
  }
  if (file.isItHttp(address.c_str())) {
    // The download takes the scheme in lower case only.
    const std::string download = kHttpPrefix + address.substr(std::strlen(kHttpPrefix));
    if (!file.GetFileViaHttp(download.c_str(), bytes, kLayerDeadline)) {
      return std::nullopt;
    }
    return bytes;
  }
  return std::nullopt;
}

// DER first, then the bytes up to the first zero byte as PEM or plain base64 text.
CrlContextPtr DecodeCrl(const std::vector<unsigned char>& bytes) {
  if (CrlContextPtr crl = CrlContext::FromDer(bytes)) {
    return crl;
  }
  const std::string text(reinterpret_cast<const char*>(bytes.data()),
                         strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  const std::vector<uint8_t> der = PemToDer(text);
  return der.empty() ? nullptr : CrlContext::FromDer(der);
}

// The list names the issuer's subject as its issuer and the issuer's key verifies its signature.
bool SignedBy(const CrlContext& crl, const CertContext& issuer) {
  EVP_PKEY* key = X509_get0_pubkey(issuer.Certificate());
  const bool signedByIssuer =
      key != nullptr &&
      X509_NAME_cmp(X509_CRL_get_issuer(crl.Crl()), X509_get_subject_name(issuer.Certificate())) == 0 &&
      X509_CRL_verify(crl.Crl(), key) == 1;
  ERR_clear_error();
  return signedByIssuer;
}

// What a request about the issuer takes from the certificate it asks about: the issuer's serial
// number under the issuer's own name, so that the request names the issuer by its name and key
// (as `openssl ocsp -issuer ISSUER -serial N` does) and a responder for that issuer can answer
// it. Made from the issuer itself, the request would name the issuer's issuer with the issuer's
// key, which no responder's signature can be matched to. The throw-away key only signs this
// object, which never leaves the process.
std::vector<uint8_t> RequestSubjectFor(const CertContext& issuer) {
  X509* source = issuer.Certificate();
  const kz4::openssl::X509Ptr probe(X509_new());
  const kz4::openssl::EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  std::vector<uint8_t> der;
  if (probe && key && X509_set_version(probe.get(), X509_VERSION_3) == 1 &&
      X509_set_serialNumber(probe.get(), X509_get_serialNumber(source)) == 1 &&
      X509_set_issuer_name(probe.get(), X509_get_subject_name(source)) == 1 &&
      X509_set_subject_name(probe.get(), X509_get_subject_name(source)) == 1 &&
      X509_set1_notBefore(probe.get(), X509_get0_notBefore(source)) == 1 &&
      X509_set1_notAfter(probe.get(), X509_get0_notAfter(source)) == 1 &&
      X509_set_pubkey(probe.get(), key.get()) == 1 &&
      X509_sign(probe.get(), key.get(), EVP_sha256()) > 0) {
    unsigned char* out = nullptr;
    const int length = i2d_X509(probe.get(), &out);
    if (length > 0) {
      der.assign(out, out + length);
    }
    OPENSSL_free(out);
  }
  ERR_clear_error();
  return der;
}

}  // namespace

std::optional<std::vector<uint8_t>> FindIssuerByThumbprint(std::u16string_view thumbprint) {
  WriteAppLog(u"start FindIssuerByThumbprint");
  // An empty text would make the personal store's lookup ask the user instead.
  std::optional<std::vector<uint8_t>> found;
  if (!thumbprint.empty()) {
    found = FindInPersonalStore(thumbprint);
  }
  for (const char16_t* store : {u"CA", u"ROOT"}) {
    if (found || thumbprint.empty()) {
      break;
    }
    for (CertListEntry& entry : MyCertificate::GetCertificates(store)) {
      if (ThumbprintOf(entry.der) == thumbprint) {
        found = std::move(entry.der);
        break;
      }
    }
  }
  WriteAppLog(found ? u"end FindIssuerByThumbprint found" : u"end FindIssuerByThumbprint none");
  return found;
}

bool TestCrlServer(const std::string& address, const std::vector<uint8_t>& issuerDer,
                   const std::atomic<int32_t>& stop) {
  WriteAppLog(u"start TestCrlServer");
  const std::shared_ptr<const CertContext> issuer = CertContext::FromDer(issuerDer);
  const std::optional<std::vector<unsigned char>> bytes = ReadCrlSource(address);
  const CrlContextPtr crl = bytes ? DecodeCrl(*bytes) : nullptr;
  // Only the list the entry's issuer signed is installed; the installation then also wants
  // that issuer among the stores' authorities.
  bool installed = false;
  if (issuer && crl && SignedBy(*crl, *issuer) && !stop) {
    KZ4Certificate certificate;
    installed = certificate.InstallCRL(kInstallFromText, EncodeBase64(crl->Der()).c_str());
  }
  WriteAppLog(installed ? u"end TestCrlServer installed" : u"end TestCrlServer failed");
  return installed;
}

bool TestOcspServer(const std::string& address, const std::vector<uint8_t>& issuerDer) {
  WriteAppLog(u"start TestOcspServer");
  const std::shared_ptr<const CertContext> issuer = CertContext::FromDer(issuerDer);
  const std::vector<uint8_t> asked = issuer ? RequestSubjectFor(*issuer) : std::vector<uint8_t>();
  KZ4XAdES xades;
  int32_t status = -1;
  if (!asked.empty()) {
    xades.GetOcsp(address.c_str(), asked.data(), static_cast<uint32_t>(asked.size()),
                  issuerDer.data(), static_cast<uint32_t>(issuerDer.size()), nullptr, 0, status);
  }
  WriteAppLog(status >= 0 ? u"end TestOcspServer answered" : u"end TestOcspServer failed");
  return status >= 0;
}
