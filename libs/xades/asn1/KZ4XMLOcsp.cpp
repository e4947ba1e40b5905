/*
 * Asks a responder over HTTP about one certificate and takes a status from the answer only when
 * the answer holds. The public entry points first set a starting status and settle the issuer,
 * from the user's stores or from the caller. Exchange then writes the CertID and a new nonce into
 * this object's own XML tree, posts its DER and has the answer judged against the very bytes that
 * were sent. The two free functions at the end give the CertID of a request and of an answer as
 * texts in the same order, so the two can be compared item by item.
 */
#include "KZ4XMLOcsp.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AsciiCase.h"
#include "Asn1Text.h"
#include "CertContext.h"
#include "CrlContext.h"
#include "DigestUtilities.h"
#include "FolderStore.h"
#include "HashAlgorithms.h"
#include "HttpSession.h"
#include "KZ4Certificate.h"
#include "KZ4XMLCertificate.h"
#include "OcspAnswerCheck.h"

namespace {

// An OCSPRequest with zeros where the name hash, key hash, serial and nonce go. The hash algorithm
// identifier is fixed here and nothing below rewrites it, so it has to agree with the kSha1
// digests made in MakeCertId; change both together. Each hash placeholder is 40 hex digits, the 20
// bytes of a SHA-1 digest.
constexpr char kRequestTemplate[] =
    "<SEQUENCE><SEQUENCE><SEQUENCE><SEQUENCE><SEQUENCE><SEQUENCE><OBJECT_IDENTIFIER>2b0e03021a</"
    "OBJECT_IDENTIFIER><NULL/></SEQUENCE><OCTET_STRING>0000000000000000000000000000000000000000</"
    "OCTET_STRING><OCTET_STRING>0000000000000000000000000000000000000000</OCTET_STRING><INTEGER>"
    "00000000000000</INTEGER></SEQUENCE></SEQUENCE></SEQUENCE><Context-Specific "
    "order=\"2\"><SEQUENCE><SEQUENCE><OBJECT_IDENTIFIER>2b0601050507300102</"
    "OBJECT_IDENTIFIER><OCTET_STRING><OCTET_STRING>0000000000000000</OCTET_STRING></"
    "OCTET_STRING></SEQUENCE></SEQUENCE></Context-Specific></SEQUENCE></SEQUENCE>";

// The fifth SEQUENCE is the CertID. It holds two OCTET STRINGs under this one path, so the index
// tells them apart: 0 is the issuer name hash, 1 the issuer key hash.
constexpr char kHashPath[] = "SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/OCTET_STRING";
constexpr char kSerialPath[] = "SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/INTEGER";
// OCTET_STRING stands twice because an extension wraps its value in one, and the nonce inside is
// an OCTET STRING itself.
constexpr char kNoncePath[] =
    "SEQUENCE/SEQUENCE/Context-Specific/SEQUENCE/SEQUENCE/OCTET_STRING/OCTET_STRING";
constexpr char kResponseStatusPath[] = "SEQUENCE/ENUMERATED";
// This OCTET STRING carries a complete DER structure, which is loaded as a separate object; the
// next path therefore starts from a new root.
constexpr char kBasicResponsePath[] = "SEQUENCE/Context-Specific/SEQUENCE/OCTET_STRING";
constexpr char kSingleResponsePath[] = "SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE";
// Relative to a single SingleResponse loaded as the root, with the same index order as in the
// request: name hash, then key hash.
constexpr char kCertIdHashPath[] = "SEQUENCE/SEQUENCE/OCTET_STRING";
constexpr char kCertIdSerialPath[] = "SEQUENCE/SEQUENCE/INTEGER";
constexpr char kOcspContentType[] = "Content-Type: application/ocsp-request";
using kz4::hash::kSha1;
constexpr size_t kNonceLength = 8;

// The CertID fields of a request for the certificate: issuerNameHash, issuerKeyHash, serial.
struct CertIdFields {
  std::vector<unsigned char> nameHash;
  std::vector<unsigned char> keyHash;
  std::vector<unsigned char> serial;
};

// False when a field cannot be made; strictKey also refuses a key that reads short.
bool MakeCertId(KZ4XMLCertificate& certificate, const std::vector<unsigned char>& issuer,
                bool strictKey, CertIdFields& out) {
  out.serial = certificate.GetSerialNumber();
  // The name comes from the issuer field of the certificate itself, not from the subject of the
  // issuer certificate; only the key hash needs the latter.
  const std::string issuerXml = certificate.GetIssuerElement();
  if (out.serial.empty() || issuerXml.empty()) {
    return false;
  }
  KZ4XMLObject name;
  name.setXml(issuerXml.c_str(), true);
  // The digest has to cover the DER of the whole Name, so the XML element is turned back into
  // bytes first.
  const std::vector<unsigned char> nameDer = name.getBer();
  if (nameDer.empty()) {
    return false;
  }
  out.nameHash = ComputeDigest(nameDer.data(), nameDer.size(), kSha1);
  KZ4Certificate issuerCertificate;
  if (issuer.empty() ||
      !issuerCertificate.SetCertificate(issuer.data(), static_cast<uint32_t>(issuer.size()))) {
    return false;
  }
  // A null buffer asks for the length only; the second call below fills a buffer of that size.
  const int keyLength = issuerCertificate.GetPublicKey(nullptr, 0);
  if (keyLength <= 0) {
    return false;
  }
  std::vector<unsigned char> key(static_cast<size_t>(keyLength));
  const int read = issuerCertificate.GetPublicKey(key.data(), keyLength);
  if (strictKey && read != keyLength) {
    return false;
  }
  out.keyHash = ComputeDigest(key.data(), key.size(), kSha1);
  return !out.nameHash.empty() && !out.keyHash.empty();
}

// The first SingleResponse of a successful answer; false when the answer has none.
bool LoadFirstSingleResponse(const std::vector<unsigned char>& answer, KZ4XMLObject& single) {
  KZ4XMLObject response;
  if (answer.empty() || response.setBer(answer) < 0 ||
      response.getValue(kResponseStatusPath, 0) != "00") {
    return false;
  }
  // The response bytes come as hex text and must be decoded before they can be parsed as a
  // structure of their own.
  std::string basicHex = response.getValue(kBasicResponsePath, 0);
  KZ4XMLObject basic;
  if (basic.setBer(HexTextToBytes(basicHex)) < 0) {
    return false;
  }
  const std::string singleXml = basic.getElement(kSingleResponsePath, 0);
  single.setXml(singleXml.c_str(), true);
  return true;
}

// What the user's stores hold to judge a delegated responder by: the "CA" store's certificates
// (a responder certificate an answer does not embed may be there) and the lists of the "CA" and
// "Root" stores.
OcspResponderEvidence StoresAtHand() {
  OcspResponderEvidence atHand;
  // Adds the lists of one store, and its certificates only when asked. A store that does not open
  // is skipped, so the evidence may be partial or empty and the answer is still judged.
  const auto take = [&atHand](const char* name, bool certificates) {
    const std::unique_ptr<kz4::certstore::FolderStore> store =
        kz4::certstore::FolderStore::Open(name);
    if (!store) {
      return;
    }
    const kz4::certstore::CertStore& held = store->Snapshot();
    for (const kz4::certstore::CertContextPtr& certificate : held.Certificates()) {
      if (!certificates) {
        break;
      }
      atHand.certificates.push_back(certificate->Der());
    }
    for (const kz4::certstore::CrlContextPtr& crl : held.Crls()) {
      atHand.crls.push_back(crl->Der());
    }
  };
  take("CA", true);
  // Certificates of this store are left out of the evidence; only its revocation lists are taken.
  take("ROOT", false);
  return atHand;
}

using kz4::text::ToUpperAscii;

}  // namespace

// The object is itself the request: Exchange fills the tree loaded here by path, so the template
// must be in place before the first exchange.
KZ4XMLOcsp::KZ4XMLOcsp() : m_status(-1) { setXml(kRequestTemplate, true); }

KZ4XMLOcsp::~KZ4XMLOcsp() = default;

int KZ4XMLOcsp::GetStatus() const { return m_status; }

std::vector<unsigned char> KZ4XMLOcsp::CheckCertificate(
    const std::vector<unsigned char>& certificate, const char* url) {
  m_status = -1;
  KZ4XMLCertificate reader(certificate);
  return Request(reader, url);
}

std::vector<unsigned char> KZ4XMLOcsp::GetResponseForCertificate(
    const std::vector<unsigned char>& certificate) {
  m_status = -1;
  KZ4XMLCertificate reader(certificate);
  const std::string address = reader.GetOcspAddress();
  if (address.empty()) {
    return {};
  }
  return Request(reader, address.c_str());
}

std::vector<unsigned char> KZ4XMLOcsp::Request(KZ4XMLCertificate& certificate, const char* url) {
  m_status = -1;
  const std::vector<unsigned char> der = certificate.GetDer();
  // Despite its name, this starts as the certificate being asked about; ChangeCertificateToIssuer
  // then moves it on to the issuer. If that fails, nothing is sent and the status stays -1.
  KZ4Certificate issuer;
  if (der.empty() || !issuer.SetCertificate(der.data(), static_cast<uint32_t>(der.size())) ||
      !issuer.ChangeCertificateToIssuer()) {
    return {};
  }
  const int length = issuer.GetCertificateContext(nullptr, 0);
  if (length <= 0) {
    return {};
  }
  std::vector<unsigned char> issuerDer(static_cast<size_t>(length));
  // The second call must return exactly the length the first one announced, or the buffer could
  // hold an incomplete certificate.
  if (issuer.GetCertificateContext(issuerDer.data(), length) != length) {
    return {};
  }
  return Exchange(certificate, issuerDer, url);
}

std::vector<unsigned char> KZ4XMLOcsp::RequestWithIssuer(const char* url,
                                                         const unsigned char* certificate,
                                                         int certificateLength,
                                                         const unsigned char* issuer,
                                                         int issuerLength) {
  // Set before the arguments are checked, so that refused arguments also leave -2. The call goes
  // straight to Exchange because Request would set the status back to -1 and look the issuer up in
  // the stores.
  m_status = -2;
  if (certificate == nullptr || certificateLength < 1 || issuer == nullptr || issuerLength < 1) {
    return {};
  }
  KZ4XMLCertificate reader(
      std::vector<unsigned char>(certificate, certificate + certificateLength));
  return Exchange(reader, std::vector<unsigned char>(issuer, issuer + issuerLength), url);
}

// Common end of all the request paths. It does not set a starting status: the caller must have
// done so, and that value remains whenever no verdict is reached.
std::vector<unsigned char> KZ4XMLOcsp::Exchange(KZ4XMLCertificate& certificate,
                                                const std::vector<unsigned char>& issuer,
                                                const char* url) {
  CertIdFields certId;
  if (url == nullptr || !MakeCertId(certificate, issuer, true, certId)) {
    return {};
  }
  // A new nonce for each exchange ties the answer to this request. Its 8 bytes become 16 hex
  // digits, the width of the placeholder.
  const std::vector<unsigned char> nonce = GenerateRandomBytes(kNonceLength);
  setValue(kNoncePath, BytesToHexText(nonce).c_str(), 0);
  setValue(kHashPath, BytesToHexText(certId.nameHash).c_str(), 0);
  setValue(kHashPath, BytesToHexText(certId.keyHash).c_str(), 1);
  setValue(kSerialPath, BytesToHexText(certId.serial).c_str(), 0);
  // Taken after all four values are written, and kept, because the answer is later judged against
  // these same bytes.
  const std::vector<unsigned char> request = getBer();

  std::vector<unsigned char> answer;
  HttpSession session;
  // A session that does not open leaves the answer empty and goes on to the judgement below, while
  // a failed request on an open session returns at once.
  if (session.Open(url) == 0) {
    if (session.Request(request, answer, kOcspContentType, "POST") != 0) {
      return {};
    }
  }
  session.Close();

  // The status of an answer that does not hold (signer, CertID, nonce, validity) stays unjudged.
  m_revokedAt.reset();
  m_reason = -1;
  // Without a word the starting status stays, yet the answer is still returned. A caller must
  // therefore read GetStatus and not take a non-empty result for a good certificate.
  if (const std::optional<OcspAnswerWord> word =
          OcspAnswerWordOf(request, answer, issuer, StoresAtHand())) {
    m_status = word->status;
    m_revokedAt = word->revokedAt;
    m_reason = word->reason;
  }
  return answer;
}

std::vector<std::string> ReadOcspRequest(const std::vector<unsigned char>& certificate,
                                         const std::vector<unsigned char>& issuer) {
  KZ4XMLCertificate reader(certificate);
  CertIdFields certId;
  // No strict key here, unlike in Exchange: this only produces texts and sends nothing.
  if (!MakeCertId(reader, issuer, false, certId)) {
    return {};
  }
  return {BytesToHexText(certId.nameHash), BytesToHexText(certId.keyHash),
          BytesToHexText(certId.serial)};
}

std::vector<std::string> ReadOcspResponse(const std::vector<unsigned char>& answer) {
  KZ4XMLObject single;
  if (!LoadFirstSingleResponse(answer, single)) {
    return {};
  }
  // Upper-casing makes the hex comparable as plain text with what ReadOcspRequest returns: "0a1b"
  // and "0A1B" are the same bytes but different strings.
  return {ToUpperAscii(single.getValue(kCertIdHashPath, 0)),
          ToUpperAscii(single.getValue(kCertIdHashPath, 1)),
          ToUpperAscii(single.getValue(kCertIdSerialPath, 0))};
}
