// The analysis object's requests for what a certificate's status needs: a CRL of its issuer,
// an OCSP answer, and the question before signing with a qualified certificate. Servers learned
// from certificates join the application's lists and are saved at once.
#include <algorithm>
#include <mutex>

#include "AnalizeSign.h"
#include "AnalizeSignLog.h"
#include "CapicomFindType.h"
#include "CertContext.h"
#include "status/CertificateAddresses.h"
#include "CurrentScreenTexts.h"
#include "DialogServices.h"
#include "FileTime.h"
#include "KZ4Capicom.h"
#include "KZ4Certificate.h"
#include "KZ4XAdES.h"
#include "KeyHandle.h"
#include "KorvandelApp.h"
#include "status/RevocationTimes.h"
#include "ServerListChanges.h"
#include "TextConversions.h"
#include "Variant.h"

namespace {

constexpr uint32_t kEngineSuccess = 0x20000000;
constexpr int kSha1TextForm = 2;
// A SHA-1 digest has 20 bytes, two hexadecimal digits each.
constexpr int kSha1TextLength = 40;
// Also the limit in GetOCSPFromServer: an answer reported as longer is shown as no answer.
constexpr uint32_t kOcspBufferSize = 409600;

// Entries of the analysis object's language texts.
constexpr int kOcspRevokedText = 3;
constexpr int kOcspUnknownText = 4;
constexpr int kOcspNoStatusText = 5;
constexpr int kOcspFaultyText = 6;
constexpr int kOcspNoAnswerText = 7;
constexpr int kQualifiedQuestionText = 8;

// The issuer of a certificate as the server lists know it.
struct IssuerFacts {
  int code = 0;  // 0, or the failing step's answer
  std::u16string shortName;
  std::vector<uint8_t> der;
  std::u16string sha1;  // upper-case hexadecimal, as "Verify.xml" stores it
};

// The certificate's issuer on the path the status verdict builds: through the stores, the
// carried CA certificates and the certificates the signature carries. A certificate with no
// issuer on that path (a root), or whose path reaches no anchor now, is looked up in the stores
// as it is: a responder's good answer settles the status, so it must come from a trusted CA.
bool ChangeToPathIssuer(KZ4Certificate& holder, const std::vector<std::vector<uint8_t>>& carried) {
  // The carried certificates must be offered before the path is built, or an issuer found only in
  // the signature would be missed.
  holder.OfferIntermediates(carried);
  const std::vector<std::vector<unsigned char>> path = holder.CertificationPath();
  // The path starts with the certificate itself, so an issuer needs at least two entries and
  // stands at index 1.
  if (path.size() < 2 || !holder.PathReachesAnchor(kz4::win::CurrentFileTime())) {
    return holder.ChangeCertificateToIssuer();
  }
  return holder.SetCertificate(path[1].data(), static_cast<uint32_t>(path[1].size()));
}

// Collects the issuer's name, DER and SHA-1. The answers are -2 for an unreadable certificate, -9
// for no issuer name, -3 for no issuer found, -4 for no DER and -5 for no digest. Fields read
// before a failure stay filled, so test the code first.
IssuerFacts ReadIssuer(const std::vector<uint8_t>& certificateDer,
                       const std::vector<std::vector<uint8_t>>& carried) {
  IssuerFacts facts;
  KZ4Certificate holder;
  if (!holder.SetCertificate(certificateDer.data(), static_cast<uint32_t>(certificateDer.size()))) {
    facts.code = -2;
    return facts;
  }
  int size = 0;
  if (!holder.GetIssuerShortName(nullptr, &size) || size <= 0) {
    facts.code = -9;
    return facts;
  }
  std::string name(static_cast<size_t>(size), '\0');
  if (!holder.GetIssuerShortName(name.data(), &size)) {
    facts.code = -9;
    return facts;
  }
  // The reported size may include a terminator: a size of 5 holding "ABCD" and a zero is cut to 4
  // characters, so no zero gets into the server lists.
  name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
  facts.shortName = WideFromNarrow(name);
  // From here on the holder is the issuer. The short name above had to be read while it was still
  // the certificate, as it asks for that certificate's issuer.
  if (!ChangeToPathIssuer(holder, carried)) {
    facts.code = -3;
    return facts;
  }
  const int length = holder.GetCertificateContext(nullptr, 0);
  if (length <= 0) {
    facts.code = -4;
    return facts;
  }
  facts.der.resize(static_cast<size_t>(length));
  if (holder.GetCertificateContext(facts.der.data(), length) != length) {
    facts.code = -4;
    return facts;
  }
  std::string sha1(kSha1TextLength + 1, '\0');
  int sha1Size = kSha1TextLength;
  // The digest is the key by which the server lists are searched, so anything but exactly 40
  // digits is refused.
  if (!holder.GetHashSHA1(sha1.data(), &sha1Size, kSha1TextForm) || sha1Size != kSha1TextLength) {
    facts.code = -5;
    return facts;
  }
  sha1.resize(kSha1TextLength);
  facts.sha1 = WideFromNarrow(sha1);
  return facts;
}

// LearnServer and SetIssuerServer change the application's lists through this, so use it only
// while holding m_serverListsLock.
ServerListRef CrlServers(CKorvandelApp& app) {
  return {app.m_crlIssuers, app.m_crlUrls, app.m_crlSha1, app.m_crlLocks};
}

ServerListRef OcspServers(CKorvandelApp& app) {
  return {app.m_ocspIssuers, app.m_ocspUrls, app.m_ocspSha1, app.m_ocspLocks};
}

void ShowOcspMessage(int entry) {
  MessageRequest message;
  message.text = g_pScreenTexts[ScreenTextKind::AnalizeSignMessages][entry].text;
  message.caption = u"OCSP";
  message.buttons = MessageButtons::Ok;
  message.icon = MessageIcon::Information;
  CurrentDialogServices().Message(message);
}

}  // namespace

// The certificate to work on: the given one, or signature 0's of the loaded document.
static std::vector<uint8_t> CertificateOrSigner(AnalizeSign& analysis,
                                                const std::vector<uint8_t>& certificateDer) {
  // The answer of GetCertificate can be ignored below because it leaves the output empty on
  // failure; callers test for an empty certificate instead.
  if (!certificateDer.empty()) {
    return certificateDer;
  }
  std::vector<uint8_t> signer;
  analysis.GetCertificate(u"", signer, 0);
  return signer;
}

// Number 0 matches CertificateOrSigner, which also falls back on signature 0.
std::vector<std::vector<uint8_t>> AnalizeSign::SignatureCarried() {
  return m_pXades ? m_pXades->CarriedCertificatesNumber(0) : std::vector<std::vector<uint8_t>>();
}

// Finds a CRL address for the certificate's issuer and installs the list. Answers 0 when
// installed, 1 when the installation failed, -1 without a certificate, -7 without an address, or
// the code of ReadIssuer. The application's list goes first; the certificate's own address is used
// only when fromCertificate is 1.
int AnalizeSign::CheckCrl(int fromCertificate, const std::vector<uint8_t>& certificateDer) {
  LogAnalizeStart(u"CheckCrl", u"1.601", LogNumber(fromCertificate));
  const std::vector<uint8_t> certificate = CertificateOrSigner(*this, certificateDer);
  if (certificate.empty()) {
    LogAnalizeEnd(u"CheckCrl", u"1.605", u"-1");
    return -1;
  }
  const std::vector<std::vector<uint8_t>> carried = SignatureCarried();
  const IssuerFacts issuer = ReadIssuer(certificate, carried);
  if (issuer.code != 0) {
    LogAnalizeEnd(u"CheckCrl", u"1.611", LogNumber(issuer.code));
    return issuer.code;
  }
  std::u16string address;
  if (m_pApp != nullptr) {
    // The lock covers only the search. The address is copied out, so the installation below does
    // not hold up other users of the lists.
    const std::lock_guard<std::mutex> lists(m_pApp->m_serverListsLock);
    // The lists run in parallel by index, so the loop stops at the shorter one. The first entry
    // with the issuer's digest decides; if its address is empty, the certificate's may still be
    // used.
    for (size_t i = 0; i < m_pApp->m_crlSha1.size() && i < m_pApp->m_crlUrls.size(); ++i) {
      if (m_pApp->m_crlSha1[i] == issuer.sha1) {
        address = m_pApp->m_crlUrls[i];
        break;
      }
    }
  }
  bool fromTheCertificate = false;
  if (address.empty() && fromCertificate == 1) {
    // The distribution point of the certificate being checked, web addresses only.
    address = WideFromNarrow(CrlAddressOfCertificate(certificate));
    fromTheCertificate = !address.empty();
  }
  if (address.empty()) {
    LogAnalizeEnd(u"CheckCrl", u"1.631", u"-7");
    return -7;
  }
  KZ4Certificate issuerHolder(issuer.der.data(), static_cast<uint32_t>(issuer.der.size()));
  // Offered before the installation, so that the issuer's own path can use the CA certificates the
  // signature carries.
  issuerHolder.OfferIntermediates(carried);
  issuerHolder.InstallCRL(0, NarrowFromWide(address).c_str());
  // Success is judged by the engine's last error, not by what InstallCRL returns.
  if (issuerHolder.GetLastError() != kEngineSuccess) {
    LogAnalizeEnd(u"CheckCrl", u"1.637", u"1");
    return 1;
  }
  // Only an address taken from the certificate is learned, and only after its list was installed;
  // one from the application's list is already there.
  if (fromTheCertificate && m_pApp != nullptr) {
    bool changed = false;
    {
      const std::lock_guard<std::mutex> lists(m_pApp->m_serverListsLock);
      changed = LearnServer(CrlServers(*m_pApp), issuer.shortName, address, issuer.sha1);
    }
    // The inner block has ended, so the lock is released before saving.
    if (changed) {
      m_pApp->SaveCrl();
    }
  }
  LogAnalizeEnd(u"CheckCrl", u"1.649", u"0");
  return 0;
}

// Installs the list at m_strCrlAddress and then records that address for the certificate's issuer.
// Answers -1 without an address and -2 when the installation fails. Once the list is installed the
// answer is 0, even if the issuer cannot be read and nothing is recorded.
int AnalizeSign::InstallCrl(const std::vector<uint8_t>& certificateDer) {
  LogAnalizeStart(u"InstallCrl", u"1.651", m_strCrlAddress);
  if (m_strCrlAddress.empty()) {
    LogAnalizeEnd(u"InstallCrl", u"1.653", u"-1");
    return -1;
  }
  // A list of the CA the signature carries is believed as the verdict's path believes that CA.
  const std::vector<std::vector<uint8_t>> carried = SignatureCarried();
  KZ4Certificate installer;
  installer.OfferIntermediates(carried);
  if (!installer.InstallCRL(0, NarrowFromWide(m_strCrlAddress).c_str())) {
    LogAnalizeEnd(u"InstallCrl", u"1.657", u"-2");
    return -2;
  }
  const std::vector<uint8_t> certificate = CertificateOrSigner(*this, certificateDer);
  IssuerFacts issuer;
  // The default code 0 means success, so it is changed first; otherwise a missing certificate
  // would record a server under an empty digest.
  issuer.code = -1;
  if (!certificate.empty()) {
    issuer = ReadIssuer(certificate, carried);
  }
  if (issuer.code == 0 && m_pApp != nullptr) {
    {
      const std::lock_guard<std::mutex> lists(m_pApp->m_serverListsLock);
      // The address is set for the issuer and saved on each such call, whereas CheckCrl saves only
      // when LearnServer reports a change.
      SetIssuerServer(CrlServers(*m_pApp), issuer.shortName, m_strCrlAddress, issuer.sha1);
    }
    m_pApp->SaveCrl();
  }
  LogAnalizeEnd(u"InstallCrl", u"1.679", u"0");
  return 0;
}

// Asks a responder for the certificate's status. Answers the status when it is 0 or more, -8 when
// the request gave none, -1 without a certificate, -7 without an address, -9 when the issuer's
// server is locked, or the code of ReadIssuer. The issuer's digest is written only once the issuer
// has been read.
int AnalizeSign::CheckOcsp(int stamp, std::u16string& outIssuerSha1,
                           const std::vector<uint8_t>& certificateDer, std::u16string* outAddress,
                           std::optional<kz4::core::Revocation>* outRevocation) {
  LogAnalizeStart(u"CheckOcsp", u"1.701", LogNumber(stamp));
  // Both pointers may be null. What they point to is cleared before the first return, so an early
  // failure leaves no result of an earlier call.
  if (outAddress != nullptr) {
    outAddress->clear();
  }
  if (outRevocation != nullptr) {
    outRevocation->reset();
  }
  const std::vector<uint8_t> certificate = CertificateOrSigner(*this, certificateDer);
  if (certificate.empty()) {
    LogAnalizeEnd(u"CheckOcsp", u"1.705", u"-1");
    return -1;
  }
  const IssuerFacts issuer = ReadIssuer(certificate, SignatureCarried());
  if (issuer.code != 0) {
    LogAnalizeEnd(u"CheckOcsp", u"1.711", LogNumber(issuer.code));
    return issuer.code;
  }
  outIssuerSha1 = issuer.sha1;
  std::u16string address;
  if (m_pApp != nullptr) {
    const std::lock_guard<std::mutex> lists(m_pApp->m_serverListsLock);
    // Three lists are read at the same index, so the shortest sets the limit: with 5 digests, 5
    // addresses and 4 locks, only 4 entries are searched.
    const size_t count = std::min({m_pApp->m_ocspSha1.size(), m_pApp->m_ocspUrls.size(),
                                   m_pApp->m_ocspLocks.size()});
    for (size_t i = 0; i < count; ++i) {
      if (m_pApp->m_ocspSha1[i] == issuer.sha1) {
        // A locked entry ends the check at once, without falling back on the address in the
        // certificate.
        if (m_pApp->m_ocspLocks[i] == 1) {
          LogAnalizeEnd(u"CheckOcsp", u"1.721", u"-9");
          return -9;
        }
        address = m_pApp->m_ocspUrls[i];
        break;
      }
    }
  }
  bool fromTheCertificate = false;
  if (address.empty()) {
    // The responder the certificate being checked names (the signer's, or the authority's of
    // the stamp), web addresses only.
    address = WideFromNarrow(OcspAddressOfCertificate(certificate));
    fromTheCertificate = !address.empty();
  }
  if (address.empty()) {
    LogAnalizeEnd(u"CheckOcsp", u"1.731", u"-7");
    return -7;
  }
  if (outAddress != nullptr) {
    *outAddress = address;
  }
  KZ4XAdES oneCall;
  // The loaded document's engine is used when there is one; otherwise a temporary one serves this
  // request, so a certificate can be checked with no document loaded.
  KZ4XAdES& engine = m_pXades ? *m_pXades : oneCall;
  // Starts at -1 so that a request that sets no status ends as -8.
  int32_t status = -1;
  kz4::core::Revocation revocation;
  // No response buffer is passed, since only the status and the revocation details are wanted.
  // GetOCSPFromServer is the one that returns the bytes.
  engine.GetOcsp(NarrowFromWide(address).c_str(), certificate.data(),
                 static_cast<uint32_t>(certificate.size()), issuer.der.data(),
                 static_cast<uint32_t>(issuer.der.size()), nullptr, 0, status, &revocation);
  // The details are passed on only for a revoked certificate; for any other status the output
  // stays empty.
  if (outRevocation != nullptr && status == kOcspRevoked) {
    *outRevocation = revocation;
  }
  // Unlike in CheckCrl, the address is learned whatever the status was. The saving again comes
  // after the lock's block, and SaveCrl serves the OCSP list too.
  if (fromTheCertificate && m_pApp != nullptr) {
    bool changed = false;
    {
      const std::lock_guard<std::mutex> lists(m_pApp->m_serverListsLock);
      changed = LearnServer(OcspServers(*m_pApp), issuer.shortName, address, issuer.sha1);
    }
    if (changed) {
      m_pApp->SaveCrl();
    }
  }
  // Statuses 0, 1 and 2 pass unchanged, while -1 and -3 alike become -8.
  const int answer = status < 0 ? -8 : status;
  LogAnalizeEnd(u"CheckOcsp", u"1.749", LogNumber(answer));
  return answer;
}

// Fetches the raw OCSP answer from a given server and tells the user when it is not a good one. It
// works on an engine of its own, so the loaded document's engine is not involved. After a failure
// it answers -1 and leaves the output unchanged.
int AnalizeSign::GetOCSPFromServer(const std::u16string& address,
                                   const std::vector<uint8_t>& certificateDer,
                                   const std::vector<uint8_t>& issuerDer,
                                   std::vector<uint8_t>& outResponse) {
  LogAnalizeStart(u"GetOCSPFromServer", u"1.801", address);
  KZ4XAdES oneCall;
  std::vector<unsigned char> buffer(kOcspBufferSize);
  int32_t status = -1;
  const int32_t length = oneCall.GetOcsp(
      NarrowFromWide(address).c_str(), certificateDer.data(),
      static_cast<uint32_t>(certificateDer.size()), issuerDer.data(),
      static_cast<uint32_t>(issuerDer.size()), buffer.data(), kOcspBufferSize, status);
  // Holds the text entry to show; -1 means no message, which is free because the OCSP entries
  // start at 3.
  int message = -1;
  // The length is tested before the status, so a status without usable bytes is still no answer.
  // Status 0 is the only one that matches no branch: status 1 with a valid length shows entry 3
  // and the method answers -1.
  if (length <= 0 || static_cast<uint32_t>(length) > kOcspBufferSize) {
    message = kOcspNoAnswerText;
  } else if (status == 1) {
    message = kOcspRevokedText;
  } else if (status == 2) {
    message = kOcspUnknownText;
  } else if (status == -1) {
    message = kOcspNoStatusText;
  } else if (status < -1) {
    message = kOcspFaultyText;
  } else if (status > 2) {
    message = kOcspNoAnswerText;
  }
  if (message >= 0) {
    ShowOcspMessage(message);
    // The log gets the number of the text shown, which tells the reason; the caller sees only -1.
    LogAnalizeEnd(u"GetOCSPFromServer", u"1.831", LogNumber(message));
    return -1;
  }
  // Copies just the bytes received, not the whole buffer.
  outResponse.assign(buffer.begin(), buffer.begin() + length);
  LogAnalizeEnd(u"GetOCSPFromServer", u"1.835", u"0");
  return 0;
}

// Tells whether signing may go on, not whether the certificate is qualified: 1 to go on, 0 when
// the user did not agree. A certificate that is not found or not qualified gives 1 without a
// question.
int AnalizeSign::IsQualificate(const std::u16string& thumbprint) {
  LogAnalizeStart(u"IsQualificate", u"1.851", thumbprint);
  KZ4Capicom capicom;
  kz4::certstore::CertContextPtr found;
  kz4::certstore::KeyHandle provider;
  capicom.selectCertificate(kz4::win::CAPICOM_CERTIFICATE_FIND_SHA1_HASH,
                            kz4::win::Variant::FromText(thumbprint), "", "", &found, &provider, 0);
  if (found == nullptr) {
    LogAnalizeEnd(u"IsQualificate", u"1.857", u"1");
    return 1;
  }
  const std::vector<uint8_t> der(found->Der().begin(), found->Der().end());
  int answer = 1;
  // The question is asked only for a certificate judged qualified for signatures.
  if (JudgeQualified(der, u"", kz4::core::QualifiedPurpose::kSignature).qualified) {
    MessageRequest question;
    question.text = g_pScreenTexts[ScreenTextKind::AnalizeSignMessages][kQualifiedQuestionText].text;
    question.buttons = MessageButtons::YesNo;
    question.icon = MessageIcon::Question;
    // Only an explicit Yes goes on; every other answer counts as a refusal.
    answer = CurrentDialogServices().Message(question) == MessageAnswer::Yes ? 1 : 0;
  }
  LogAnalizeEnd(u"IsQualificate", u"1.871", LogNumber(answer));
  return answer;
}
