// Stored time stamps: VerifyXadesT checks a token against the signature value; the readers hand
// out the authority's certificate, the time and the certificate's addresses.
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "CertificateCheckFlags.h"
#include "ArchiveInputDigests.h"
#include "ArchiveTokenIndex.h"
#include "BoundaryGuard.h"
#include "CertificateVerdictText.h"
#include "ErrorDescription.h"
#include "FileTime.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCertificate.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLTimeStamp.h"
#include "OpenSslOwned.h"
#include "StampedDocumentParse.h"
#include "TimeStampSteps.h"
#include "XmlUris.h"
#include "common/Base64Text.h"
#include "document/KZ4XMLSignature.h"
#include "document/KZ4XMLSignatureChecks.h"
#include "verification/VerificationSteps.h"

namespace ts = kz4::xades::timestamp;

namespace {

constexpr char kLogNoSignatureForRead[] =
    "SignXadesXL - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error 1852";
constexpr char kLogNoSignatureForCheck[] =
    "SignXadesXL - KZ4ER_UNABLE_TO_CREATE_DOCUMENT - error 6310";
constexpr size_t kBase64Line = 76;
constexpr char kNotTimeStampingText[] = "Certificate not valid for time stamping";
constexpr char kAuthorityRefusedText[] = "time-stamp authority not accepted: ";
constexpr char kOneSignerText[] = "a time-stamp token must have one signer";
// How far a token's genTime may lie from this machine's clock (the two clocks differ a little):
// ahead of now for any token, before its request or after its answer for a token just received.
constexpr std::time_t kGenTimeSkewSeconds = 5 * 60;
constexpr char kGenTimeAheadText[] =
    "Time-stamp token dated later than now (genTime more than 5 minutes ahead of this computer's "
    "clock)";

// The moment as the date text VerifyCertificate takes: "yyyy-mm-dd HH:mm:ss", UTC.
std::string DateTextOf(std::time_t moment) {
  std::tm utc{};
  ::gmtime_r(&moment, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

// Why a token asked for at asked and received at answered is not dated when it was asked for;
// nothing when it is.
std::optional<std::string> NotDatedWhenAsked(std::time_t genTime, std::time_t asked,
                                             std::time_t answered) {
  if (genTime >= asked - kGenTimeSkewSeconds && genTime <= answered + kGenTimeSkewSeconds) {
    return std::nullopt;
  }
  return "the time-stamp token is not dated when it was asked for: genTime " + DateTextOf(genTime) +
         " UTC, asked at " + DateTextOf(asked) + " UTC (more than " +
         std::to_string(kGenTimeSkewSeconds / 60) + " minutes apart)";
}

// Now, as the certificate checks' clock tells it.
std::time_t Now() {
  const std::optional<kz4::win::FileTime> now =
      kz4::win::SystemTimeToFileTime(kz4::win::CurrentSystemTime());
  return now ? kz4::win::UnixFromFileTime(*now) : std::time(nullptr);
}
constexpr char kValueOnlyText[] =
    "Archive time stamp covers the signature value only, not the signed data, KeyInfo or the "
    "unsigned properties before it: the validation data is not protected";

using kz4::xades::verification::kUnsupportedText;
using ts::Xades141Text;

// The text of a stamp whose CanonicalizationMethod the engine does not implement.
std::string StampMethodText(const char* container, const std::string& algorithm) {
  return std::string(container) + "/CanonicalizationMethod - " + kUnsupportedText + ": " +
         (algorithm.empty() ? "(no Algorithm)" : algorithm);
}

int32_t LengthOf(size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int32_t>(size); }

// Copies a text that is not empty and its terminator when the buffer is given and size
// (characters without the terminator) is at least the text's length; answers the length.
int32_t CopyText(const std::string& text, char* buffer, int32_t size) {
  const int32_t length = LengthOf(text.size());
  if (buffer != nullptr && length >= 1 && size >= length) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  return length;
}

// The base64 encoder's bound for n bytes, with a CR LF for every started 76-character line.
int32_t Base64Bound(size_t n) {
  size_t t = 4 * n / 3 + n % 3;
  const size_t rest = t % kBase64Line % 4;
  if (rest != 0) {
    t += 4 - rest;
  }
  return LengthOf(t + 2 * (t / kBase64Line + 1));
}

// Whether the certificate is one a time-stamping authority signs with (RFC 3161, 2.3): one
// extended key usage extension, critical, naming id-kp-timeStamping and no other purpose.
bool IsTimeStampingCertificate(const std::vector<unsigned char>& der) {
  const kz4::openssl::X509Ptr certificate =
      kz4::openssl::DecodeWholeDer<X509, X509_free>(d2i_X509, der.data(), der.size());
  if (!certificate) {
    return false;
  }
  const int at = X509_get_ext_by_NID(certificate.get(), NID_ext_key_usage, -1);
  if (at < 0 || X509_get_ext_by_NID(certificate.get(), NID_ext_key_usage, at) >= 0) {
    return false;
  }
  X509_EXTENSION* extension = X509_get_ext(certificate.get(), at);
  if (X509_EXTENSION_get_critical(extension) != 1) {
    return false;
  }
  const kz4::openssl::Owned<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free> usage(
      static_cast<EXTENDED_KEY_USAGE*>(X509V3_EXT_d2i(extension)));
  ERR_clear_error();
  return usage && sk_ASN1_OBJECT_num(usage.get()) == 1 &&
         OBJ_obj2nid(sk_ASN1_OBJECT_value(usage.get(), 0)) == NID_time_stamp;
}

// Whether the archive-stamp index asks for a XAdES 1.4.1 archive stamp: the 1.3.2 archive stamps
// are counted and judged past any 1.4.1 element (each covers what stands before it, whatever its
// namespace), and an index beyond them, where 1.4.1 archive stamps stand, names one of those,
// which is reported as not judged in the error record.
bool Xades141StampAskedFor(const xercesc::DOMNode* qualifyingProperties, int32_t index,
                           const std::vector<xercesc::DOMNode*>& found, KZ4Error& error) {
  if (index < 0 || !found.empty() || !ts::HoldsXades141(qualifyingProperties, "ArchiveTimeStamp")) {
    return false;
  }
  error.SetLastError(KZ4ER_XADES_UNSUPPORTED_ALGORITHM, Xades141Text("ArchiveTimeStamp").c_str());
  return true;
}

// The stored token elements at the index (StoredTokenElements): an archive stamp's from the
// parse's index of them, found once for every stamp of a walk.
std::vector<xercesc::DOMNode*> TokenElements(ts::StampedDocumentParse& parse, int32_t index) {
  return index >= 0 ? parse.ArchiveTokens().At(index)
                    : ts::StoredTokenElements(parse.nodes[1], index);
}

}  // namespace

bool KZ4XAdES::LoadTimeStamp(int32_t index, std::vector<xercesc::DOMNode*>& elements,
                             std::unique_ptr<ts::StampedDocumentParse>& transient) {
  ts::StampedDocumentParse* parse =
      FindTimeStampedSignature(index, kLogNoSignatureForRead, transient);
  if (parse == nullptr) {
    return false;
  }
  elements = TokenElements(*parse, index);
  if (Xades141StampAskedFor(parse->nodes[1], index, elements, m_error)) {
    return false;
  }
  const std::vector<unsigned char> token =
      elements.empty() ? std::vector<unsigned char>() : ts::StoredTokenBytes(elements.front());
  if (token.empty()) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return false;
  }
  KZ4XMLTimeStamp reader;
  if (reader.ReadToken(token) < 0) {
    return false;
  }
  m_timeStamp = {reader.GetCertificate(), reader.GetTime()};
  return true;
}

void KZ4XAdES::DropStampedParse() { m_stampedParse.reset(); }

ts::StampedDocumentParse* KZ4XAdES::FindTimeStampedSignature(
    int32_t index, const char* logText, std::unique_ptr<ts::StampedDocumentParse>& transient) {
  if (m_stampedParse && m_stampedParse->Holds(m_signatureDocument)) {
    return m_stampedParse.get();
  }
  m_stampedParse.reset();
  auto parse = std::make_unique<ts::StampedDocumentParse>(m_signatureDocument);
  if (!parse->Parsed()) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return nullptr;
  }
  if (SelectInspectedSignature(parse->Document(), parse->dsPrefix, parse->xadesPrefix,
                               parse->nodes) < 2) {
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
    LogOperation("%s", logText);
    return nullptr;
  }
  std::unique_ptr<ts::StampedDocumentParse>& owner = index >= 0 ? m_stampedParse : transient;
  owner = std::move(parse);
  return owner.get();
}

int32_t KZ4XAdES::VerifyXadesT(int32_t index) try {
  m_error.SetLastError(KZ4ER_INTERNAL_ERROR, nullptr);
  std::unique_ptr<ts::StampedDocumentParse> transient;
  ts::StampedDocumentParse* parse =
      FindTimeStampedSignature(index, kLogNoSignatureForCheck, transient);
  if (parse == nullptr) {
    return -1;
  }
  return JudgeStoredTokens(*parse, index);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::VerifyXadesT", -1);
}

ts::StampedDocumentParse* KZ4XAdES::ArchiveStampParse(
    int32_t position, std::unique_ptr<ts::StampedDocumentParse>& transient) {
  if (position == 0) {
    return FindTimeStampedSignature(0, kLogNoSignatureForCheck, transient);
  }
  transient = std::make_unique<ts::StampedDocumentParse>(m_signatureDocument);
  if (!transient->Parsed() ||
      SelectInspectedSignature(transient->Document(), transient->dsPrefix, transient->xadesPrefix,
                               transient->nodes, position) != 2) {
    transient.reset();
  }
  return transient.get();
}

int32_t KZ4XAdES::ArchiveStampsUpToNewestCoveringAt(const std::string& text, int32_t position) {
  ts::StampedDocumentParse parse(text);
  if (!parse.Parsed() || SelectInspectedSignature(parse.Document(), parse.dsPrefix,
                                                  parse.xadesPrefix, parse.nodes, position) != 2) {
    return 0;
  }
  return ArchiveStampsUpToNewestCoveringIn(parse);
}

int32_t KZ4XAdES::ArchiveStampsUpToNewestHoldingIn(ts::StampedDocumentParse& parse) {
  const std::vector<int32_t> firsts = parse.ArchiveTokens().FirstTokenIndices();
  // The newest stamp is judged first: it holds on every file nobody edited. Else every stamp is
  // judged in document order, one walk over what they cover, and the last that holds counts.
  std::optional<int32_t> holding;
  if (!firsts.empty() && JudgeStoredTokens(parse, firsts.back()) == 0) {
    holding = firsts.back();
  } else {
    for (size_t at = 0; at + 1 < firsts.size(); ++at) {
      if (JudgeStoredTokens(parse, firsts[at]) == 0) {
        holding = firsts[at];
      }
    }
  }
  if (!holding) {
    return 0;
  }
  // Its place among the archive stamps of either form of its own UnsignedSignatureProperties,
  // token or not.
  const xercesc::DOMNode* archive = parse.ArchiveTokens().At(*holding).front()->getParentNode();
  int32_t count = 0;
  for (const xercesc::DOMNode* node = archive; node != nullptr; node = node->getPreviousSibling()) {
    count += ts::IsArchiveTimeStamp(node) ? 1 : 0;
  }
  return count;
}

int32_t KZ4XAdES::ArchiveStampsUpToNewestCoveringIn(ts::StampedDocumentParse& parse) {
  std::vector<const xercesc::DOMNode*> stamps;
  const xercesc::DOMNode* properties = ts::UnsignedSignaturePropertiesOf(parse.nodes[1]);
  for (const xercesc::DOMNode* child = properties == nullptr ? nullptr
                                                             : properties->getFirstChild();
       child != nullptr; child = child->getNextSibling()) {
    if (ts::IsArchiveTimeStamp(child)) {
      stamps.push_back(child);
    }
  }
  const auto covers = [&](const xercesc::DOMNode* archive) {
    return JudgeArchiveStampCover(parse, archive) != ts::ArchiveStampStanding::kShownNotToHold;
  };
  // The newest stamp is judged first: it holds on every file nobody edited. Else the others are
  // judged in document order, one walk over what they cover, and the last that covers counts.
  if (stamps.empty() || covers(stamps.back())) {
    return static_cast<int32_t>(stamps.size());
  }
  int32_t covering = 0;
  for (size_t at = 0; at + 1 < stamps.size(); ++at) {
    if (covers(stamps[at])) {
      covering = static_cast<int32_t>(at + 1);
    }
  }
  return covering;
}

ts::ArchiveStampStanding KZ4XAdES::JudgeArchiveStampCover(ts::StampedDocumentParse& parse,
                                                          const xercesc::DOMNode* archive) {
  using Standing = ts::ArchiveStampStanding;
  const std::vector<xercesc::DOMNode*> tokens =
      ElementsAlong(archive, kz4::uri::kXades132, {"EncapsulatedTimeStamp"});
  // The engine makes no input for a stamp of the XAdES 1.4.1 form, nor without a method it
  // implements; the tokens' signatures still count.
  const ts::StampCanonicalization named = ts::CanonicalizationNamedBy(archive);
  const bool inputMade = IsNamed(archive, kz4::uri::kXades132, "ArchiveTimeStamp") &&
                         (!named.named || named.method != nullptr);
  bool judged = inputMade && !tokens.empty();
  const ts::OutsideReferenceContent outside = [this](const std::string& uri) {
    return RegisteredOutsideContent(uri);
  };
  for (const xercesc::DOMNode* element : tokens) {
    ts::TokenCheckFailure failure = ts::TokenCheckFailure::kSignatureInvalid;
    const std::vector<unsigned char> token = ts::StoredTokenBytes(element);
    const std::optional<ts::VerifiedToken> verified =
        token.empty() ? std::nullopt : ts::VerifyTokenSignature(token, failure);
    if (!verified) {
      return Standing::kShownNotToHold;
    }
    const std::optional<bool> matches =
        inputMade ? parse.ArchiveDigests(outside).ImprintJudged(archive, *verified) : std::nullopt;
    if (matches.has_value() && !*matches) {
      return Standing::kShownNotToHold;
    }
    judged = judged && matches.has_value();
  }
  return judged ? Standing::kHolds : Standing::kNotJudged;
}

int32_t KZ4XAdES::JudgeStoredTokens(ts::StampedDocumentParse& parse, int32_t index) {
  const std::vector<xercesc::DOMNode*>& nodes = parse.nodes;
  const std::string& ds = parse.dsPrefix;
  const std::vector<xercesc::DOMNode*> elements = TokenElements(parse, index);
  if (Xades141StampAskedFor(nodes[1], index, elements, m_error)) {
    return -1;
  }
  if (elements.empty()) {
    return static_cast<int32_t>(ts::TokenCheckFailure::kNoToken);
  }
  const std::vector<std::string> texts = ts::StampableSignatureValueTexts(nodes[0], ds);
  for (const xercesc::DOMNode* element : elements) {
    const std::vector<unsigned char> token = ts::StoredTokenBytes(element);
    ts::TokenCheckFailure failure = ts::TokenCheckFailure::kSignatureInvalid;
    const std::optional<ts::VerifiedToken> verified =
        token.empty() ? std::nullopt : ts::VerifyTokenSignature(token, failure);
    if (!verified) {
      return static_cast<int32_t>(failure);
    }
    if (index >= 0) {
      // An archive time stamp covers the signature and the unsigned properties before it. Those
      // are the signed qualifying properties' one set: with decoy qualifying properties or a
      // second set, the stamp could cover copies while the signature is read with others.
      const xercesc::DOMNode* archive = element->getParentNode();
      const xercesc::DOMNode* properties = archive->getParentNode();
      // A method the engine does not implement is refused, never replaced by another.
      if (const ts::StampCanonicalization named = ts::CanonicalizationNamedBy(archive);
          named.named && named.method == nullptr) {
        m_error.SetLastError(KZ4ER_XADES_UNSUPPORTED_ALGORITHM,
                             StampMethodText("ArchiveTimeStamp", named.algorithm).c_str());
        return static_cast<int32_t>(ts::TokenCheckFailure::kImprintDiffers);
      }
      const bool soleProperties = parse.QualifyingPropertiesCovered() &&
                                  properties == ts::SoleUnsignedSignatureProperties(nodes[1]);
      // The input's digest as a walk over the stamps goes: the digest of
      // ArchiveTimeStampInput(nodes[0], nodes[1], properties, archive).
      const ts::OutsideReferenceContent outside = [this](const std::string& uri) {
        return RegisteredOutsideContent(uri);
      };
      if (soleProperties && parse.ArchiveDigests(outside).ImprintMatches(archive, *verified)) {
        continue;
      }
      // Older files stamp the signature value alone: still a time stamp, but one that keeps
      // nothing else of the signature, so it has a result of its own.
      if (ts::ImprintMatchesOneOf(*verified, texts)) {
        m_error.SetLastError(KZ4ER_XADES_ARCHIVE_VALUE_ONLY, kValueOnlyText);
        return static_cast<int32_t>(ts::TokenCheckFailure::kSignatureValueOnly);
      }
      return static_cast<int32_t>(ts::TokenCheckFailure::kImprintDiffers);
    }
    // Over what its own container says it covers: the candidate texts when it names no method.
    const xercesc::DOMNode* container = element->getParentNode();
    const ts::SignatureTimeStampCover cover =
        ts::CanonicalizationNamedBy(container).named
            ? ts::SignatureTimeStampTexts(nodes[0], ds, container)
            : ts::SignatureTimeStampCover{texts, {}, false};
    if (cover.unsupported) {
      m_error.SetLastError(KZ4ER_XADES_UNSUPPORTED_ALGORITHM,
                           StampMethodText("SignatureTimeStamp", cover.unsupportedMethod).c_str());
      return static_cast<int32_t>(ts::TokenCheckFailure::kImprintDiffers);
    }
    if (!ts::ImprintMatchesOneOf(*verified, cover.texts)) {
      return static_cast<int32_t>(ts::TokenCheckFailure::kImprintDiffers);
    }
  }
  return 0;
}

int32_t KZ4XAdES::ReadXadesTCertificate(unsigned char* buffer, int32_t size, int32_t load,
                                        int32_t index, bool base64) try {
  m_error.SetLastError(KZ4ER_INTERNAL_ERROR, nullptr);
  if (load != 0) {
    std::unique_ptr<ts::StampedDocumentParse> transient;
    std::vector<xercesc::DOMNode*> elements;
    if (!LoadTimeStamp(index, elements, transient)) {
      return -1;
    }
  }
  const std::vector<unsigned char>& certificate = m_timeStamp.certificate;
  int32_t length = LengthOf(certificate.size());
  if (!base64) {
    if (buffer != nullptr && size >= 1 && size >= length) {
      std::memcpy(buffer, certificate.data(), certificate.size());
    }
  } else {
    length = Base64Bound(certificate.size());
    if (buffer != nullptr && size >= length) {
      const std::string text = BytesToBase64Text(certificate);
      if (text.size() > static_cast<size_t>(length)) {
        return -1;
      }
      std::memcpy(buffer, text.data(), text.size());
      length = LengthOf(text.size());
    }
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return length;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::ReadXadesTCertificate", -1);
}

int32_t KZ4XAdES::GetDateTimeStamp(char* buffer, int32_t size, int32_t load, int32_t index) try {
  m_error.SetLastError(KZ4ER_INTERNAL_ERROR, nullptr);
  if (load != 0 && ReadXadesTCertificate(nullptr, 0, 1, index, false) < 0) {
    return -1;
  }
  const int32_t length = CopyText(m_timeStamp.time, buffer, size);
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return length;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetDateTimeStamp", -1);
}

int32_t KZ4XAdES::GetXadesTCrlAddress(char* buffer, int32_t size, int32_t load, int32_t index) try {
  if (ReadXadesTCertificate(nullptr, 0, load, index, false) < 1) {
    return -1;
  }
  const std::vector<std::string> addresses =
      KZ4XMLCertificate(m_timeStamp.certificate).GetCrlAddresses();
  return addresses.empty() ? 0 : CopyText(addresses.front(), buffer, size);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetXadesTCrlAddress", -1);
}

int32_t KZ4XAdES::GetXadesTOcspAddress(char* buffer, int32_t size, int32_t load,
                                       int32_t index) try {
  if (ReadXadesTCertificate(nullptr, 0, load, index, false) < 1) {
    return -1;
  }
  const std::string address = KZ4XMLCertificate(m_timeStamp.certificate).GetOcspAddress();
  return address.empty() ? 0 : CopyText(address, buffer, size);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetXadesTOcspAddress", -1);
}

int32_t KZ4XAdES::VerifyXadesTCertificate(int32_t /*unused*/, const char* date, bool* valid,
                                          bool crl, bool ocsp, bool chain, int32_t index) try {
  return JudgeStampAuthoritiesAt(date, valid, crl, ocsp, chain, index, {}, std::nullopt);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::VerifyXadesTCertificate", -1);
}

int32_t KZ4XAdES::VerifyXadesTCertificate(
    const char* date, bool* valid, bool chain, int32_t index,
    const std::vector<std::vector<unsigned char>>& answered,
    const std::optional<kz4::core::Revocation>& revoked) try {
  return JudgeStampAuthoritiesAt(date, valid, false, false, chain, index, answered, revoked);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::VerifyXadesTCertificate", -1);
}

int32_t KZ4XAdES::JudgeStampAuthoritiesAt(
    const char* date, bool* valid, bool crl, bool ocsp, bool chain, int32_t index,
    const std::vector<std::vector<unsigned char>>& answered,
    const std::optional<kz4::core::Revocation>& revoked) {
  // The token is loaded as the readers load it, from the one parse that also gives the tokens
  // judged (negative index: every signature time stamp).
  std::vector<std::vector<unsigned char>> tokens;
  std::unique_ptr<ts::StampedDocumentParse> transient;
  std::vector<xercesc::DOMNode*> elements;
  const bool loaded = LoadTimeStamp(index, elements, transient);
  if (!loaded && m_error.GetLastError() == KZ4ER_XADES_UNSUPPORTED_ALGORITHM) {
    return -1;
  }
  if (loaded && !m_timeStamp.certificate.empty()) {
    for (const xercesc::DOMNode* element : elements) {
      tokens.push_back(ts::StoredTokenBytes(element));
    }
  }
  const int32_t result = JudgeTimeStampAuthorities(
      tokens, date, crl, ocsp, chain ? 0 : kz4::core::kCheckIssuerLevelOnly, answered, revoked);
  if (result == 1 && valid != nullptr) {
    *valid = true;
  }
  return result;
}

int32_t KZ4XAdES::JudgeTimeStampAuthorities(const std::vector<std::vector<unsigned char>>& tokens,
                                            const char* date, bool crl, bool ocsp, int32_t flags,
                                            const std::vector<std::vector<unsigned char>>& answered,
                                            const std::optional<kz4::core::Revocation>& revoked) {
  // The certificates judged are the ones the tokens' signatures verified with, never merely ones
  // they carry.
  std::vector<std::vector<unsigned char>> authorities;
  std::vector<std::vector<std::vector<unsigned char>>> carried;
  std::vector<std::time_t> genTimes;
  for (const std::vector<unsigned char>& token : tokens) {
    ts::TokenCheckFailure failure = ts::TokenCheckFailure::kNoToken;
    const std::optional<ts::VerifiedToken> verified =
        token.empty() ? std::nullopt : ts::VerifyTokenSignature(token, failure);
    genTimes.push_back(verified ? verified->genTime : 0);
    authorities.push_back(verified ? verified->signerCertificate : std::vector<unsigned char>());
    carried.push_back(verified ? verified->otherCertificates
                               : std::vector<std::vector<unsigned char>>());
  }
  const auto unverified = [](const std::vector<unsigned char>& der) { return der.empty(); };
  if (authorities.empty() || std::any_of(authorities.begin(), authorities.end(), unverified)) {
    // A token of several signers names no one authority to judge: say so, not that none was found.
    const auto severalSigners = [](const std::vector<unsigned char>& token) {
      return ts::TokenSignerCount(token) > 1;
    };
    m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_FOUND,
                         std::any_of(tokens.begin(), tokens.end(), severalSigners)
                             ? kOneSignerText
                             : nullptr);
    return -1;
  }
  // One rule for every stamp: a later stamp's authority is judged as the first one's.
  const std::time_t now = Now();
  for (size_t i = 0; i < authorities.size(); ++i) {
    if (!IsTimeStampingCertificate(authorities[i])) {
      m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_VALID, kNotTimeStampingText);
      return -1;
    }
    if (genTimes[i] > now + kGenTimeSkewSeconds) {
      m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_VALID, kGenTimeAheadText);
      return -1;
    }
  }
  int32_t result = 1;
  for (size_t i = 0; i < authorities.size(); ++i) {
    // The authority vouches for the time when it signed: it is judged at the token's genTime,
    // and also at the date asked for, if any. The token's own certificates may link it to a
    // root, never anchor it. A revocation after the genTime leaves the token standing unless
    // it tells of a compromised key (RFC 3161, section 4).
    const std::string genTime = DateTextOf(genTimes[i]);
    result = JudgeWalkedCertificate(genTime.c_str(), crl, ocsp, flags, nullptr, authorities[i],
                                    carried[i], answered, revoked, genTimes[i]);
    if (result == 1 && date != nullptr) {
      result = JudgeWalkedCertificate(date, crl, ocsp, flags, nullptr, authorities[i], carried[i],
                                      answered, revoked, genTimes[i]);
    }
    if (result != 1) {
      return result;
    }
  }
  return result;
}

std::optional<std::string> KZ4XAdES::RefusedTimeStampAuthority(const std::string& tokenText,
                                                               const TokenRequestWindow& window) {
  const std::vector<unsigned char> token = Base64TextToBytes(tokenText);
  // A token that answers a request is dated when it was asked for; one dated hours away would
  // stamp the signature at a time it did not exist yet, or long after.
  ts::TokenCheckFailure failure = ts::TokenCheckFailure::kNoToken;
  if (const std::optional<ts::VerifiedToken> verified = ts::VerifyTokenSignature(token, failure)) {
    if (const std::optional<std::string> undated =
            NotDatedWhenAsked(verified->genTime, window.asked, window.answered)) {
      m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_VALID, undated->c_str());
      return undated;
    }
  }
  // As the verification judges the stamp (its chain switch off), at its genTime and now, the
  // CRLs at hand read as of now; a missing CRL is left to the stamp's verification, which reads
  // the authority's status from the CRLs and answers at hand then.
  const std::string now = DateTextOf(Now());
  if (JudgeTimeStampAuthorities({token}, now.c_str(), false, false,
                                kz4::core::kCheckIssuerLevelOnly | kz4::core::kCheckNoCrlRequired) == 1) {
    return std::nullopt;
  }
  const std::string reason = DescriptionOf(m_error);
  return kAuthorityRefusedText +
         (reason.empty() ? kz4::core::CertificateVerdictText(false, m_error.GetLastError())
                         : reason);
}
