/*
 * Gets a time-stamp token for a SHA-1 imprint over HTTP and reads the signer's certificate and the
 * time out of a token. Request builds the query, posts it, checks the status and matches the token
 * against the query bytes; only then does it pass the token to ReadToken, which loads it into this
 * object. ReadToken also works alone on stored tokens. The two getters return what the last
 * successful read left behind.
 */
#include "KZ4XMLTimeStamp.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Asn1Text.h"
#include "Base64.h"
#include "DigestUtilities.h"
#include "HashAlgorithms.h"
#include "HttpSession.h"
#include "KZ4XMLTimeStampResponse.h"
#include "LibrarySettings.h"
#include "TimeStampTokenChecks.h"

namespace {

// A TimeStampReq: version, imprint, nonce and a final BOOLEAN that asks the server to include its
// certificate. That flag matters, since ReadToken fails when the token yields no signer
// certificate.
constexpr char kRequestTemplate[] =
    "<SEQUENCE><INTEGER>01</INTEGER><SEQUENCE><SEQUENCE><OBJECT_IDENTIFIER>2B0E03021A</"
    "OBJECT_IDENTIFIER></SEQUENCE><OCTET_STRING>0101010101010101010101010101010101010101</"
    "OCTET_STRING></SEQUENCE><INTEGER>0000000000000000</INTEGER><BOOLEAN>ff</BOOLEAN></SEQUENCE>";
constexpr char kImprintPath[] = "SEQUENCE/SEQUENCE/OCTET_STRING";
constexpr char kIntegerPath[] = "SEQUENCE/INTEGER";
constexpr int kNonceIndex = 1;  // after the version
constexpr size_t kNonceLength = 8;
// 20 bytes for SHA-1, which makes a valid imprint text 40 characters long.
const size_t kSha1Length = kz4::hash::HashOfType(kz4::hash::kSha1)->length;
constexpr char kContentType[] = "Content-Type: application/timestamp-query";

// In a token this leads through ContentInfo and SignedData to the encapsulated content. A
// TimeStampResp has no tagged element at that place, which is how ReadToken tells the two apart.
constexpr char kEncapContentPath[] = "SEQUENCE/Context-Specific/SEQUENCE/SEQUENCE";
constexpr char kResponseTokenPath[] = "SEQUENCE/SEQUENCE";
constexpr char kContentTypePath[] = "SEQUENCE/OBJECT_IDENTIFIER";
constexpr char kContentPath[] = "SEQUENCE/Context-Specific/OCTET_STRING";
constexpr char kSignedDataTaggedPath[] = "SEQUENCE/Context-Specific/SEQUENCE/Context-Specific";
constexpr char kGenTimePath[] = "SEQUENCE/GeneralizedTime";

// How long a time-stamp server may take to answer: the library setting KZ4_TSA_DEADLINE in
// seconds (at most a day), else a minute. The HTTP settings' deadline still bounds it.
constexpr uint64_t kDefaultDeadlineSeconds = 60;
constexpr uint64_t kMaxDeadlineSeconds = 24 * 60 * 60;

long DeadlineMilliseconds() {
  const std::optional<uint64_t> seconds = kz4::settings::LookupPositive("KZ4_TSA_DEADLINE");
  // A value above the limit is not cut down to it but replaced by the default: 86400 gives
  // 86400000 ms, while 90000 gives 60000 ms. The largest result still fits a 32-bit long.
  const uint64_t taken = seconds && *seconds <= kMaxDeadlineSeconds ? *seconds : kDefaultDeadlineSeconds;
  return static_cast<long>(taken * 1000);
}

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// A positive INTEGER content in minimal form: the high bit clear and the first byte not zero.
void MakeNonceValidInteger(std::vector<unsigned char>& nonce) {
  // A set high bit would make the INTEGER negative, and a leading zero byte would not be minimal
  // DER. So 0xFF becomes 0x7F, and 0x80 becomes 0 and then 0x01. The vector must not be empty.
  nonce[0] &= 0x7F;
  if (nonce[0] == 0) {
    nonce[0] = 0x01;
  }
}

}  // namespace

std::vector<unsigned char> BuildTimeStampRequest(const char* imprint,
                                                 std::vector<unsigned char>* nonce) {
  // The length test counts characters and the decoding test counts bytes, so 40 characters that do
  // not all decode as hex are refused too.
  if (imprint == nullptr || std::strlen(imprint) != 2 * kSha1Length ||
      Asn1HexToBytes(imprint).size() != kSha1Length) {
    return {};
  }
  KZ4XMLObject request;
  if (request.setXml(kRequestTemplate, true) < 0) {
    return {};
  }
  std::vector<unsigned char> bytes = GenerateRandomBytes(kNonceLength);
  MakeNonceValidInteger(bytes);
  if (!request.setValue(kImprintPath, imprint, 0) ||
      !request.setValue(kIntegerPath, BytesToHexText(bytes).c_str(), kNonceIndex)) {
    return {};
  }
  // Handed out only once both values are in the request, so a failure leaves the caller's vector
  // as it was.
  if (nonce != nullptr) {
    *nonce = bytes;
  }
  return request.getBer();
}

KZ4XMLTimeStamp::KZ4XMLTimeStamp() = default;

KZ4XMLTimeStamp::~KZ4XMLTimeStamp() = default;

int KZ4XMLTimeStamp::Request(const char* imprint, const char* url, const char* login,
                             const char* password, std::vector<unsigned char>& token) {
  // The nonce is not needed separately: the request bytes contain it, and the token is matched
  // against them below.
  const std::vector<unsigned char> request = BuildTimeStampRequest(imprint, nullptr);
  if (request.empty() || url == nullptr) {
    return -1;
  }
  std::string headers = kContentType;
  if (login != nullptr && password != nullptr && login[0] != '\0') {
    // A line break would let the caller's text add headers of its own.
    if (HasLineBreak(login) || HasLineBreak(password)) {
      return -1;
    }
    // Basic authentication joins the two with a colon before encoding, so "a" and "b" give "a:b"
    // and then "YTpi". The flag keeps line breaks out of the Base64 text, where they would end the
    // header early.
    const std::string pair = std::string(login) + ":" + password;
    headers +=
        "\r\nAuthorization: Basic " +
        kz4::base64::Encode(std::span(reinterpret_cast<const uint8_t*>(pair.data()), pair.size()),
                            kz4::base64::kFlagNoCrLf);
  }

  std::vector<unsigned char> answer;
  HttpSession session;
  // The deadline applies to the exchange on an open session. If the session does not open, the
  // answer stays empty and SetAnswer decides the result.
  if (session.Open(url) == 0 &&
      session.Request(request, answer, headers.c_str(), "POST", DeadlineMilliseconds()) != 0) {
    return -1;
  }
  session.Close();

  KZ4XMLTimeStampResponse response;
  if (response.SetAnswer(answer) < 0) {
    return -2;
  }
  // Only "granted" counts: grantedWithMods is refused like any other status.
  if (response.GetStatus() != 0) {
    return -3;
  }
  const std::vector<unsigned char> received = response.GetToken();
  // The match runs before ReadToken, so a token that belongs to another request is never loaded
  // into this object. The caller's token is assigned only after both succeed.
  if (received.empty() || !TimeStampTokenMatches(request, received) || ReadToken(received) < 0) {
    return -2;
  }
  token = received;
  return 1;
}

int KZ4XMLTimeStamp::ReadToken(const std::vector<unsigned char>& token) {
  if (token.empty()) {
    return -1;
  }
  // This replaces the tree held by the object, even if a later step fails. The stored certificate
  // and time, in contrast, change only at the very end.
  const int loaded = setBer(token);
  if (loaded < 0) {
    return loaded;
  }
  std::vector<unsigned char> bytes = token;
  if (getElement(kEncapContentPath, 0).empty()) {
    // A whole TimeStampResp: its token, exactly as it stands in the bytes.
    bytes = DerChildBytes(token, 1);
    if (bytes.empty() || getElement(kResponseTokenPath, 1).empty()) {
      return -3;
    }
    const int reloaded = setBer(bytes);
    if (reloaded < 0) {
      return reloaded;
    }
  }
  // The encapsulated content becomes a root of its own, so the content paths start at SEQUENCE
  // again.
  KZ4XMLObject content;
  const int contentLoaded = content.setXml(getElement(kEncapContentPath, 0).c_str(), true);
  if (contentLoaded < 0) {
    return contentLoaded;
  }
  std::string tstInfoHex = content.getValue(kContentPath, 0);
  if (content.getValue(kContentTypePath, 0).empty() || tstInfoHex.empty() ||
      getCount(kSignedDataTaggedPath) < 1) {
    return -3;
  }
  std::vector<unsigned char> certificate = TimeStampSignerCertificate(bytes);
  KZ4XMLObject tstInfo;
  // The content is hex text of a DER TSTInfo and has to be decoded and parsed as a further,
  // separate structure.
  if (certificate.empty() || tstInfo.setBer(HexTextToBytes(tstInfoHex)) < 0) {
    return -3;
  }
  std::string timeHex = tstInfo.getValue(kGenTimePath, 0);
  // The value is hex of the characters, so "32303234" decodes to "2024".
  const std::vector<unsigned char> time = HexTextToBytes(timeHex);
  // Both members are set together after the last check, so a failed read keeps the certificate and
  // time of the previous token.
  m_certificate = std::move(certificate);
  m_time.assign(time.begin(), time.end());
  return 1;
}

std::vector<unsigned char> KZ4XMLTimeStamp::GetCertificate() const { return m_certificate; }

std::string KZ4XMLTimeStamp::GetTime() const { return m_time; }
