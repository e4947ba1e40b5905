// KZ4Certificate: trusted lists, believed only as far as their XML signature, made by one of the
// trusted-list signers of the settings, covers them, and read by namespace URI and local name
// (TrustedListReader), whatever prefix they bind.
//
// Results of the public CheckTsl: 0 found (GetTslIssuerCert gives the listed certificate);
// -1 no certificate text, -2 no list set (both 0xA0000002); -4 malformed text (0xA0000006);
// -5 and -6 no issuer name (the text is not a certificate; 0xA0000007); -7 empty issuer name;
// (-8, a certificate element without its end tag, no longer arises: a believed list is
// well-formed XML); -9 a malformed listed certificate (its code);
// -10 a listed text that is no certificate; -11 no listed certificate verifies the certificate
// (-7, -8, -10 and -11 with the code 1); -12 the list is not believed: unsigned, altered or
// signed by no trusted-list signer (0xA0000006 with the reason).
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "AsciiCase.h"
#include "BoundaryGuard.h"
#include "CertContext.h"
#include "KZ4Certificate.h"
#include "KZ4ErrorCodes.h"
#include "KZ4File.h"
#include "NameStrings.h"
#include "OpenSslOwned.h"
#include "TrustedListReader.h"
#include "TrustedListRun.h"
#include "TrustedListService.h"
#include "TrustedListSettings.h"
#include "TrustedListSignature.h"

namespace {

using kz4::certstore::CertContext;
using kz4::certstore::CertContextPtr;

constexpr uint32_t kStepFailed = 1;

std::string RemoveBlanksAfterCommas(std::string text) {
  size_t at = 0;
  while ((at = text.find(", ", at)) != std::string::npos) {
    text.erase(at + 1, 1);
    ++at;
  }
  return text;
}

using kz4::text::ToUpperAscii;

std::string TextUpToZero(const std::vector<unsigned char>& bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), 0);
  return std::string(bytes.begin(), end);
}

// The X.500 string of the name with its RDNs in encoded order (usually the country first).
std::string EncodedOrderName(const X509_NAME* name) {
  // X500NameString writes the last RDN first: a copy with the RDNs reversed comes out in order.
  using NamePtr = kz4::openssl::Owned<X509_NAME, X509_NAME_free>;
  const NamePtr reversed(X509_NAME_new());
  if (!reversed) {
    return {};
  }
  int end = X509_NAME_entry_count(name);
  while (end > 0) {
    const int set = X509_NAME_ENTRY_set(X509_NAME_get_entry(name, end - 1));
    int start = end - 1;
    while (start > 0 && X509_NAME_ENTRY_set(X509_NAME_get_entry(name, start - 1)) == set) {
      --start;
    }
    for (int i = start; i < end; ++i) {
      X509_NAME_add_entry(reversed.get(), X509_NAME_get_entry(name, i), -1, i == start ? 0 : -1);
    }
    end = start;
  }
  return kz4::certstore::X500NameString(reversed.get());
}

// The address of the country's list in the list of lists (TrustedListReader's
// CountryListLocation), the country taken from the issuer name. Lower case; empty when none.
std::string CountryListAddress(const std::string& listOfLists, const std::string& issuerName) {
  const std::string name = ToUpperAscii(issuerName);
  const size_t c = name.find("C=");
  // The reversed name begins with the country; a "C=" there is not taken, as the lists' own
  // readers do not take it.
  if (c == std::string::npos || c == 0 || c + 2 >= name.size()) {
    return {};
  }
  const std::string country = name.substr(c + 2, name.find(',', c) - (c + 2));
  if (country.empty()) {
    return {};
  }
  return kz4::core::CountryListLocation(listOfLists, country).value_or(std::string());
}

// The list at the address, read once in a verification run (TrustedListRun): every part of the
// run is judged on the same bytes.
std::string Download(const std::string& address) {
  return kz4::core::ReadTrustedListOnce(address, [&address]() -> std::optional<std::string> {
           KZ4File file;
           std::vector<unsigned char> body;
           if (!file.GetFileViaHttp(address.c_str(), body)) {
             return std::string();
           }
           return TextUpToZero(body);
         }).value_or(std::string());
}

// The list of lists at the address, read once in a verification run as the lists it points to
// are; nothing when the exchange failed.
std::optional<std::string> ListOfListsText(const std::string& address) {
  return kz4::core::ReadTrustedListOnce(address, [&address]() -> std::optional<std::string> {
    KZ4File file;
    std::vector<unsigned char> answer;
    if (file.Open(address.c_str()) < 0 || file.Request({}, answer, "", "GET") < 0 ||
        file.Close() < 0) {
      file.Close();
      return std::nullopt;
    }
    return TextUpToZero(answer);
  });
}

std::string ErrorDescription(const KZ4Certificate& from) {
  uint32_t size = 0;
  if (from.GetLastErrorDescription(&size, nullptr) != 1 || size == 0) {
    return {};
  }
  std::string text(size, '\0');
  from.GetLastErrorDescription(&size, text.data());
  text.resize(std::strlen(text.c_str()));
  return text;
}

}  // namespace

int KZ4Certificate::ReadTsl(const char* address) try {
  if (address == nullptr || *address == '\0') {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return -1;
  }
  KZ4File file;
  std::vector<unsigned char> body;
  if (!file.GetFileViaHttp(address, body) || body.empty()) {
    m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
    return -2;
  }
  m_tslText = TextUpToZero(body);
  return static_cast<int>(m_tslText.size());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::ReadTsl", -2);
}

int KZ4Certificate::SetTsl(const char* listOfLists, const char* tsl) try {
  m_listOfListsText = listOfLists != nullptr ? listOfLists : "";
  m_tslText = tsl != nullptr ? tsl : "";
  return static_cast<int>(m_tslText.size());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::SetTsl", -1);
}

namespace {

// Copies the text and its terminator when the buffer (size bytes) holds both; returns the length.
int CopyOut(const std::string& text, unsigned char* buffer, int size) {
  const int length = static_cast<int>(text.size());
  if (buffer != nullptr && size >= 1 && size > length) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
  }
  return length;
}

}  // namespace

int KZ4Certificate::GetTsl(unsigned char* buffer, int size) {
  m_tslIssuerCert.clear();
  return CopyOut(m_tslText, buffer, size);
}

int KZ4Certificate::GetTslIssuerCert(unsigned char* buffer, int size) {
  return CopyOut(m_tslIssuerCert, buffer, size);
}

int KZ4Certificate::GetIssuerNameTsl(char* buffer, int size) try {
  if (!m_certContext) {
    m_error.SetLastError(KZ4ER_CERTIFICATE_NOT_FOUND, nullptr);
    return -1;
  }
  const std::string name = EncodedOrderName(X509_get_issuer_name(m_certContext->Certificate()));
  const int length = static_cast<int>(name.size()) + 1;
  if (buffer != nullptr && length <= size) {
    const std::string compact = RemoveBlanksAfterCommas(name);
    std::memcpy(buffer, compact.c_str(), compact.size() + 1);
  }
  return length;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::GetIssuerNameTsl", -1);
}

std::optional<std::string> KZ4Certificate::TslSearchText(const std::string& issuerName, int mode,
                                                         bool fetchListOfLists, std::string* why) {
  const kz4::core::TrustedListSettings settings = kz4::core::CurrentTrustedListSettings();
  std::optional<std::string> work;
  std::string listOfListsWhy;
  if (mode == 2 && fetchListOfLists && m_listOfListsText.empty()) {
    const std::optional<std::string> answer = ListOfListsText(settings.listOfListsAddress);
    if (!answer) {
      return std::nullopt;
    }
    m_listOfListsText = *answer;
  }
  if (mode == 2 && !m_listOfListsText.empty()) {
    // The list of lists is believed only when signed, as the lists it points to are.
    const std::optional<std::string> listOfLists =
        kz4::core::SignedTrustedListText(m_listOfListsText, settings.signers, &listOfListsWhy);
    if (listOfLists) {
      const std::string address = CountryListAddress(*listOfLists, issuerName);
      if (!address.empty()) {
        std::string fetched = Download(address);
        if (!fetched.empty()) {
          work = std::move(fetched);
        }
      }
    }
  }
  if (mode == 1) {
    if (!m_tslText.empty()) {
      work = m_tslText;
    } else {
      std::string fetched = Download(kz4::text::ToLowerAscii(settings.nationalListAddress));
      if (!fetched.empty()) {
        m_tslText = fetched;
        work = std::move(fetched);
      }
    }
  }
  const std::string& text = work ? *work : m_tslText;
  if (text.empty()) {
    if (why != nullptr) {
      *why = listOfListsWhy.empty() ? std::string() : "list of lists: " + listOfListsWhy;
    }
    return std::nullopt;
  }
  std::optional<std::string> believed =
      kz4::core::SignedTrustedListText(text, settings.signers, why);
  if (believed && believed->find(">" + issuerName + "<") == std::string::npos) {
    *believed = RemoveBlanksAfterCommas(std::move(*believed));
  }
  return believed;
}

namespace {

// The issuer name for trusted lists of the certificate: the name, or nothing with the step that
// failed (1: no name, 2: no name on the second call).
std::optional<std::string> IssuerNameTsl(KZ4Certificate& cert, int* failedStep) {
  std::vector<char> buffer(101, '\0');
  int result = cert.GetIssuerNameTsl(buffer.data(), 100);
  if (result < 1) {
    *failedStep = 1;
    return std::nullopt;
  }
  if (result > 100) {
    buffer.assign(static_cast<size_t>(result) + 1, '\0');
    result = cert.GetIssuerNameTsl(buffer.data(), result);
    if (result < 1) {
      *failedStep = 2;
      return std::nullopt;
    }
  }
  return std::string(buffer.data());
}

}  // namespace

CertContextPtr KZ4Certificate::CheckTsl(const CertContext* cert, int mode, std::time_t moment,
                                        kz4::core::ServiceVerdict* service, std::string* why) {
  if (cert == nullptr) {
    return nullptr;
  }
  KZ4Certificate checked;
  if (!checked.SetCertificate(cert->Der().data(), static_cast<uint32_t>(cert->Der().size()))) {
    return nullptr;
  }
  int failedStep = 0;
  const std::optional<std::string> issuerName = IssuerNameTsl(checked, &failedStep);
  if (!issuerName) {
    return nullptr;
  }
  std::string reason;
  const std::optional<std::string> text = TslSearchText(*issuerName, mode, true, &reason);
  if (!text) {
    if (!reason.empty()) {
      Log("KZ4Certificate::CheckTsl - trusted list not believed: %s", reason.c_str());
    }
    if (why != nullptr) {
      *why = reason;
    }
    return nullptr;
  }
  const std::optional<kz4::core::TrustedListContent> content = kz4::core::ReadTrustedList(*text);
  if (!content) {
    return nullptr;
  }
  // Every service that lists an issuer counts: a qualified CA service granted at the moment wins,
  // then any CA service granted then, then the first refusal. A service that issues nothing
  // (time stamps, OCSP) gives no issuer.
  CertContextPtr found;
  for (const kz4::core::ListedService& listedService : content->services) {
    for (const std::string& listedText : listedService.certificates) {
      KZ4Certificate listed;
      if (!listed.SetBase64Encoded(listedText.c_str()) ||
          listed.GetCertificateContext(nullptr, 0) < 1) {
        return nullptr;
      }
      if (!VerifyClientCertificate(cert, listed.m_certContext.get())) {
        continue;
      }
      kz4::core::ServiceVerdict verdict = kz4::core::JudgeListedService(listedService, moment);
      if (verdict.standing != kz4::core::ServiceStanding::kIssuesNothing &&
          (!found || kz4::core::StandsBetter(verdict.standing, service->standing))) {
        found = listed.m_certContext;
        verdict.listNextUpdateText = content->nextUpdateText;
        verdict.listNextUpdate = content->nextUpdate;
        *service = std::move(verdict);
      }
      if (service->standing == kz4::core::ServiceStanding::kQualifiedCa) {
        return found;
      }
    }
  }
  return found;
}

int KZ4Certificate::CheckTsl(const char* certificateText, int mode) try {
  if (certificateText == nullptr || *certificateText == '\0') {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return -1;
  }
  if (m_tslText.empty() && m_listOfListsText.empty()) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return -2;
  }
  KZ4Certificate checked;
  if (!checked.SetBase64Encoded(certificateText)) {
    m_error.SetLastError(checked.GetLastError(), ErrorDescription(checked).c_str());
    return -4;
  }
  int failedStep = 0;
  const std::optional<std::string> issuerName = IssuerNameTsl(checked, &failedStep);
  if (!issuerName) {
    m_error.SetLastError(checked.GetLastError(), ErrorDescription(checked).c_str());
    return failedStep == 1 ? -5 : -6;
  }
  if (issuerName->empty()) {
    m_error.SetLastError(kStepFailed, nullptr);
    return -7;
  }
  std::string why;
  const std::optional<std::string> text = TslSearchText(*issuerName, mode, false, &why);
  if (!text && !why.empty()) {
    m_error.SetLastError(KZ4ER_BAD_DATA, ("Trusted list not believed: " + why).c_str());
    return -12;
  }
  // The certificates that follow an element holding exactly the issuer name, read by namespace.
  const std::vector<std::string> candidates =
      text ? kz4::core::CertificatesAfterName(*text, *issuerName).value_or(std::vector<std::string>())
           : std::vector<std::string>();
  for (const std::string& listedText : candidates) {
    KZ4Certificate listed;
    if (!listed.SetBase64Encoded(listedText.c_str())) {
      m_error.SetLastError(listed.GetLastError(), ErrorDescription(listed).c_str());
      return -9;
    }
    if (listed.GetCertificateContext(nullptr, 0) < 1) {
      m_error.SetLastError(kStepFailed, nullptr);
      return -10;
    }
    if (VerifyClientCertificate(checked.m_certContext.get(), listed.m_certContext.get())) {
      m_tslIssuerCert = listedText;
      return 0;
    }
  }
  m_error.SetLastError(kStepFailed, nullptr);
  return -11;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4Certificate::CheckTsl", -1);
}
