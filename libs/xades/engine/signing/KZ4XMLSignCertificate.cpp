// The signature builder's last step: the signer certificate (by thumbprint, from a PFX or from
// the chooser), the signer data, the canonical SignedInfo and the signature value.
#include <openssl/evp.h>

#include <cctype>
#include <span>
#include <string>
#include <utility>
#include <vector>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMException.hpp>

#include "common/Base64Text.h"
#include "Asn1Text.h"
#include "CapicomFindType.h"
#include "CertContext.h"
#include "HashAlgorithms.h"
#include "common/HashSelectors.h"
#include "KZ4Capicom.h"
#include "KZ4Certificate.h"
#include "KZ4XAdES.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLSign.h"
#include "KZ4XMLSignInternal.h"
#include "KeptSigningKey.h"
#include "OpenedPfx.h"
#include "PfxImport.h"
#include "SecretWiper.h"
#include "StoreFiles.h"
#include "Variant.h"

namespace {

// Sizes the signer data are read with; a longer issuer name is cut.
constexpr int kIssuerNameBuffer = 1500;
constexpr int kSmallBuffer = 200;
// The largest signature written: enough for RSA keys of up to 8,000 bits.
constexpr size_t kMaxSignature = 1000;
// Failures that two steps of Sign report alike.
constexpr char kDomFailedText[] = "KZ4XMLSign::Sign - DOM error(1)";
constexpr char kCreateHashFailedText[] = "KZ4XMLSign::Sign - error CreateHash(6)";

const EVP_MD* SignatureDigest(int32_t hashType) {
  return kz4::hash::SelectableHashOrSha1(hashType).messageDigest();
}

// The hexadecimal digits of a thumbprint text in upper case; blanks and colons are skipped.
std::string ThumbprintDigits(const std::string& text) {
  // Gives the form in which SelectCertificatePfx compares a thumbprint with Sha1Hex: "ab:0c 1f"
  // becomes "AB0C1F". A text without hexadecimal digits gives an empty string, which that method
  // takes as no thumbprint asked for.
  std::string digits;
  for (const char c : text) {
    // The casts matter: isxdigit and toupper are undefined for a negative char, which a byte above
    // 0x7F is where char is signed.
    if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
      digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return digits;
}

}  // namespace

// Null or empty input changes nothing, so a certificate set earlier stays in use.
void KZ4XMLSign::SetCertificate(const unsigned char* der, size_t length) {
  if (der == nullptr || length == 0) {
    return;
  }
  SetCertificateDer(std::vector<unsigned char>(der, der + length));
}

// Puts the certificate in two places: as base64 in the X509Certificate element, and as
// m_signerCertificate, from which Sign later reads the issuer, serial number and digest. It
// therefore has to run before Sign.
void KZ4XMLSign::SetCertificateDer(const std::vector<unsigned char>& der) {
  const std::string text = BytesToBase64Text(der);
  if (text.empty()) {
    return;
  }
  SetCertificateText(text);
  m_signerCertificateDer = der;
  // Built over the member's bytes and not the parameter's, so the two are replaced together and
  // the bytes last beyond this call.
  m_signerCertificate = std::make_unique<KZ4Certificate>(
      m_signerCertificateDer.data(), static_cast<uint32_t>(m_signerCertificateDer.size()));
}

// Does nothing when the X509Data or X509Certificate element has not been made. A DOM failure is
// not passed on either: the callers still keep the certificate for the signer data.
void KZ4XMLSign::SetCertificateText(const std::string& text) {
  if (m_elements[kX509Data] == nullptr || m_elements[kX509Certificate] == nullptr) {
    return;
  }
  try {
    SetText(m_elements[kX509Certificate], text);
  } catch (const xercesc::DOMException&) {
  }
}

// Unlike SetCertificateDer, writes the text exactly as handed over, with its own line breaks, and
// decodes it only to keep the certificate for the signer data.
void KZ4XMLSign::SetCertificateBase64(const std::string& base64) {
  const std::vector<unsigned char> der = Base64TextToBytes(base64);
  SetCertificateText(base64);
  if (!der.empty()) {
    m_signerCertificateDer = der;
    m_signerCertificate = std::make_unique<KZ4Certificate>(
        m_signerCertificateDer.data(), static_cast<uint32_t>(m_signerCertificateDer.size()));
  }
}

std::string KZ4XMLSign::GetSignerIssuerName() {
  if (!m_signerCertificate) {
    return {};
  }
  std::vector<char> buffer(kIssuerNameBuffer, '\0');
  int size = kIssuerNameBuffer;
  if (!m_signerCertificate->GetIssuerName(buffer.data(), &size)) {
    return {};
  }
  // Ends the string even if the name filled the whole buffer, so at most 1,499 characters are
  // returned.
  buffer.back() = '\0';
  return buffer.data();
}

std::string KZ4XMLSign::GetSignerSerialNumber() {
  if (!m_signerCertificate) {
    return {};
  }
  char hex[kSmallBuffer] = {};
  int size = kSmallBuffer;
  if (m_signerCertificate->GetCertificateSerialNr(hex, &size) <= 0) {
    return {};
  }
  // The hex is the INTEGER's two's complement: a negative serial number is written with its sign.
  return IntegerHexToDecimal(hex);
}

// Base64 of the certificate's SHA-1. MakeQualifyingProperties names SHA-1 in the DigestMethod
// beside this value, so the two have to change together.
std::string KZ4XMLSign::GetSignerCertDigest() {
  if (!m_signerCertificate) {
    return {};
  }
  char hash[kSmallBuffer] = {};
  int size = kSmallBuffer;
  if (!m_signerCertificate->GetHashSHA1(hash, &size, 1) || size <= 0) {
    return {};
  }
  // The digest is binary and may hold zero bytes, so its length comes from size and not from a
  // terminator.
  return BytesToBase64Text(std::vector<unsigned char>(hash, hash + size));
}

int32_t KZ4XMLSign::SelectCertificate() {
  m_errorText.clear();
  KZ4Capicom capicom;
  // The same setting by which Sign picks its digest, so the key is asked for with the hash it will
  // be used with.
  capicom.m_keyMode = kz4::xades::g_signatureHashType.load();
  kz4::certstore::CertContextPtr certificate;
  kz4::certstore::KeyHandle key;
  if (capicom.selectCertificate2(kz4::win::CAPICOM_CERTIFICATE_FIND_KEY_USAGE,
                                 kz4::win::Variant::FromInteger(0), "", "", &certificate,
                                 &key) != 1 ||
      !certificate) {
    m_errorText = "KZ4XMLSign::Sign - certificate not selected(0)";
    return -1;
  }
  // Has to come before Sign, which fills the signer data from this certificate.
  SetCertificateDer(certificate->Der());
  return Sign(key);
}

int32_t KZ4XMLSign::SelectCertificateBySha1(const std::string& thumbprint,
                                            KeptSigningKey* keptKey) {
  m_errorText.clear();
  KZ4Capicom capicom;
  capicom.m_keyMode = kz4::xades::g_signatureHashType.load();
  kz4::certstore::CertContextPtr certificate;
  kz4::certstore::KeyHandle key;
  // Widens char by char, which is right for ASCII such as hexadecimal digits but would not decode
  // multi-byte UTF-8.
  const std::u16string value(thumbprint.begin(), thumbprint.end());
  if (capicom.selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH,
                                kz4::win::Variant::FromText(value), "", "", &certificate, &key,
                                0,
                                keptKey != nullptr ? keptKey->StoreDecoding()
                                                   : kz4::certstore::KeyStore::KeyDecoding()) !=
          1 ||
      !certificate) {
    m_errorText = "KZ4XMLSign::Sign - certificate not exist(1)";
    return -1;
  }
  SetCertificateDer(certificate->Der());
  return Sign(key);
}

int32_t KZ4XMLSign::SelectCertificatePfx(const unsigned char* pfx, size_t length,
                                         std::string password, const std::string& thumbprint) {
  m_errorText.clear();
  if (pfx == nullptr || length == 0) {
    // This path returns before Open, so the method wipes its own copy of the password here.
    kz4::openssl::WipeSecret(password);
    m_errorText = "KZ4XMLSign::Sign - PFX file is incorect(1)";
    return -1;
  }
  // Open wipes the password whatever the outcome.
  const std::shared_ptr<OpenedPfx> opened =
      OpenedPfx::Open(std::span<const uint8_t>(pfx, length), password);
  return SelectCertificatePfx(*opened, thumbprint);
}

// Returns -2 for a file that could not be read, -3 when no usable certificate and key are found,
// and otherwise the result of Sign. Sign uses -2 and -3 too, so only m_errorText tells them apart.
// Signing moves the key out of pfx, so an OpenedPfx serves for one signature.
int32_t KZ4XMLSign::SelectCertificatePfx(OpenedPfx& pfx, const std::string& thumbprint,
                                         KeptSigningKey* keptKey) {
  m_errorText.clear();
  const kz4::certstore::PfxResult read = pfx.result;
  kz4::certstore::PfxContents& contents = pfx.contents;
  if (read == kz4::certstore::PfxResult::Malformed ||
      read == kz4::certstore::PfxResult::WrongPassword) {
    m_errorText = "KZ4XMLSign::Sign - PFX file is incorect(2)";
    return -2;
  }
  if (read == kz4::certstore::PfxResult::TooManyIterations) {
    m_errorText = "KZ4XMLSign::Sign - PFX iteration count above the allowed limit";
    return -2;
  }
  // Only the certificate that belongs to the key can sign: with a thumbprint naming any other
  // certificate of the file, or none of them, there is nothing to sign with.
  const bool found =
      read == kz4::certstore::PfxResult::Ok && contents.certificate && contents.key &&
      (ThumbprintDigits(thumbprint).empty() ||
       ThumbprintDigits(thumbprint) == kz4::certstore::Sha1Hex(contents.certificate->Der()));
  if (!found) {
    m_errorText = "KZ4XMLSign::Sign - certificate with private key doasn't exist";
    return -3;
  }
  SetCertificateDer(contents.certificate->Der());
  // SameOrKept swaps an RSA key equal to the one kept for the same certificate for that kept key;
  // otherwise it keeps this one for next time.
  if (keptKey != nullptr) {
    return Sign(kz4::certstore::MakeKeyHandle(
        keptKey->SameOrKept(contents.certificate->Der(), std::move(contents.key))));
  }
  return Sign(kz4::certstore::MakeKeyHandle(std::move(contents.key)));
}

int32_t KZ4XMLSign::SignFailure(int32_t code, const char* text) {
  m_errorText = text;
  return code;
}

// The order is fixed: signer data, the reference that digests them, the text of SignedInfo, then
// the signature over that text. Returns 0, or a negative code with m_errorText set. The key is
// checked only after the tree was filled in, so a refused key leaves the signer data written.
int32_t KZ4XMLSign::Sign(const kz4::certstore::KeyHandle& key) {
  m_errorText.clear();
  xercesc::DOMElement* signedInfo = m_elements[kSignedInfo];
  if (m_parent == nullptr || m_document == nullptr || signedInfo == nullptr) {
    return SignFailure(-2, "KZ4XMLSign::Sign - DOM error(0)");
  }
  // These elements are made by MakeQualifyingProperties; a plain XML-DSig signature lacks them and
  // skips the signer data.
  if (m_elements[kCertDigestValue] != nullptr && m_elements[kX509IssuerName] != nullptr &&
      m_elements[kX509SerialNumber] != nullptr) {
    try {
      SetText(m_elements[kCertDigestValue], GetSignerCertDigest());
      SetText(m_elements[kX509IssuerName], GetSignerIssuerName());
      SetText(m_elements[kX509SerialNumber], GetSignerSerialNumber());
    } catch (const xercesc::DOMException&) {
      return SignFailure(-3, kDomFailedText);
    }
  }
  // Last, so that its digest covers the signer data just written.
  if (m_elements[kCertDigestValue] != nullptr && XadesReference() < 0) {
    return SignFailure(-4, "KZ4XMLSign::Sign - error XadesReference(2)");
  }

  // Taken only now, because the reference over the signed properties belongs inside SignedInfo.
  // Changing that element after this point would make the signature invalid.
  const std::string serialised = SerializeNode(signedInfo);
  if (serialised.empty()) {
    return SignFailure(-5, "KZ4XMLSign::Sign - error XmlForSha1(3)");
  }
  m_signedInfoText = kz4::xades::sign::CanonicalText(signedInfo, serialised);

  if (!key) {
    return SignFailure(-6, kCreateHashFailedText);
  }
  // SignatureMethod names RSA; any other key would write a signature no verifier accepts.
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
    return SignFailure(-11, "KZ4XMLSign::Sign - NTE_BAD_ALGID(11)");
  }
  // EVP_PKEY_get_size gives the largest signature in bytes: 512 for a 4,096-bit key, which passes,
  // but 1,024 for an 8,192-bit key, which is refused.
  if (static_cast<size_t>(EVP_PKEY_get_size(key.get())) > kMaxSignature) {
    return SignFailure(-10, "KZ4XMLSign::Sign - ERROR_MORE_DATA(10)");
  }
  kz4::openssl::EvpMdCtxPtr context(EVP_MD_CTX_new());
  // With no padding set, OpenSSL signs with PKCS #1 v1.5 for an RSA key, as the XML-DSig RSA
  // methods require. The digest has to be the one SignatureMethod names.
  if (!context || EVP_DigestSignInit(context.get(), nullptr,
                                     SignatureDigest(kz4::xades::g_signatureHashType.load()),
                                     nullptr, key.get()) != 1) {
    return SignFailure(-6, kCreateHashFailedText);
  }
  if (EVP_DigestSignUpdate(context.get(), m_signedInfoText.data(), m_signedInfoText.size()) != 1) {
    return SignFailure(-7, "KZ4XMLSign::Sign - error HashData(7)");
  }
  std::vector<unsigned char> signature(kMaxSignature);
  // Goes in as the room available and comes back as the bytes written, 256 for a 2,048-bit key;
  // the resize below drops the rest.
  size_t length = signature.size();
  if (EVP_DigestSignFinal(context.get(), signature.data(), &length) != 1) {
    return SignFailure(-17, "KZ4XMLSign::Sign - error SignHash(17)");
  }
  // OpenSSL gives the signature most significant byte first, as XML-DSig writes it.
  signature.resize(length);
  try {
    // SignatureValue lies outside SignedInfo, so writing it does not disturb the signed text.
    SetText(m_elements[kSignatureValue], BytesToBase64Text(signature));
  } catch (const xercesc::DOMException&) {
    return SignFailure(-3, kDomFailedText);
  }
  return 0;
}
