#include "ServerEntryTest.h"

#include <cstring>

#include "AppLog.h"
#include "CertContext.h"
#include "CrlContext.h"
#include "KZ4Capicom.h"
#include "KZ4Certificate.h"
#include "KZ4File.h"
#include "KZ4XAdES.h"
#include "MyCertificate.h"
#include "OcspProbe.h"
#include "StoreFiles.h"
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
  return WideFromNarrow(kz4::certstore::Sha1Hex(der));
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
  if (issuer && crl && crl->SignedBy(*issuer) && !stop) {
    KZ4Certificate certificate;
    installed = certificate.InstallCRL(kInstallFromText, EncodeBase64(crl->Der()).c_str());
  }
  WriteAppLog(installed ? u"end TestCrlServer installed" : u"end TestCrlServer failed");
  return installed;
}

bool TestOcspServer(const std::string& address, const std::vector<uint8_t>& issuerDer) {
  WriteAppLog(u"start TestOcspServer");
  const std::shared_ptr<const CertContext> issuer = CertContext::FromDer(issuerDer);
  const std::vector<uint8_t> asked = issuer ? kz4::certstore::OcspProbeFor(*issuer) : std::vector<uint8_t>();
  KZ4XAdES xades;
  int32_t status = -1;
  if (!asked.empty()) {
    xades.GetOcsp(address.c_str(), asked.data(), static_cast<uint32_t>(asked.size()),
                  issuerDer.data(), static_cast<uint32_t>(issuerDer.size()), nullptr, 0, status);
  }
  WriteAppLog(status >= 0 ? u"end TestOcspServer answered" : u"end TestOcspServer failed");
  return status >= 0;
}
