#include "ValidationDataOrder.h"

#include <algorithm>

#include "KZ4XAdES.h"
#include "TextConversions.h"

namespace {

constexpr int32_t kSigner = 0;
constexpr int32_t kAuthority = 1;
constexpr int32_t kIssuing = 2;
constexpr int32_t kRoot = 3;
constexpr int32_t kOther = -1;

// Moves the chain that starts with the item equal to `first` from the input to the result.
// The authority's chain also links names that are both empty and takes an empty-named
// self-issued certificate as no root.
void MoveChain(ValidationDataList& input, ValidationDataList& result,
               const std::vector<uint8_t>& first, int32_t firstKind, bool linkEmptyNames,
               const SignedByCheck& signedBy) {
  if (first.empty()) {
    return;
  }
  auto start = std::find_if(input.begin(), input.end(),
                            [&](const ValidationDataItem& item) { return item.der == first; });
  if (start == input.end()) {
    return;
  }
  start->kind = firstKind;
  result.push_back(std::move(*start));
  input.erase(start);
  for (;;) {
    const std::vector<std::string> wanted = result.back().issuerParts;
    const std::vector<uint8_t> issued = result.back().der;
    // A certificate of the issuer's name whose key did not sign the last one is no link: an
    // unsigned list may hold any certificate under that name.
    auto link = std::find_if(input.begin(), input.end(), [&](const ValidationDataItem& item) {
      return (linkEmptyNames || !item.subjectParts.empty()) && item.subjectParts == wanted &&
             (!signedBy || signedBy(issued, item.der));
    });
    if (link == input.end()) {
      return;
    }
    const bool root = link->issuerParts == link->subjectParts &&
                      (!linkEmptyNames || !link->subjectParts.empty());
    link->kind = root ? kRoot : kIssuing;
    result.push_back(std::move(*link));
    input.erase(link);
    if (root) {
      return;
    }
  }
}

// The items left with a DER, in their order, numbered -1, -2, ... (or all `kind` when fixed).
void AppendRest(ValidationDataList& input, ValidationDataList& result, bool numbered) {
  int32_t next = -1;
  for (ValidationDataItem& item : input) {
    if (item.der.empty()) {
      continue;
    }
    item.kind = numbered ? next-- : kOther;
    result.push_back(std::move(item));
  }
}

// The listed certificates that may have issued certificate i, in list order: itself when it is a
// root, else those named as its issuer.
std::vector<const ValidationDataItem*> IssuersOf(const ValidationDataList& certificates, size_t i) {
  const ValidationDataItem& certificate = certificates[i];
  if (certificate.kind == kRoot) {
    return {&certificate};
  }
  std::vector<const ValidationDataItem*> issuers;
  for (const ValidationDataItem& candidate : certificates) {
    if (&candidate != &certificate && !candidate.der.empty() &&
        candidate.subjectParts == certificate.issuerParts) {
      issuers.push_back(&candidate);
    }
  }
  return issuers;
}

bool SameBytes(const std::string& hexA, const std::string& hexB) {
  std::string a = hexA;
  std::string b = hexB;
  const std::vector<uint8_t> bytesA = HexToBytes(a);
  const std::vector<uint8_t> bytesB = HexToBytes(b);
  return !bytesA.empty() && bytesA == bytesB;
}

// Whether the response's request identifier is the wanted one (issuer-name and issuer-key digests,
// serial number) and, with a check given, the check finds it answered for the issuer.
bool AnswersFor(const ValidationDataItem& response, const std::vector<std::string>& wanted,
                const std::vector<uint8_t>& issuer, const SignedByCheck& answeredFor) {
  return wanted.size() >= 3 && response.issuerParts.size() >= 3 &&
         SameBytes(wanted[0], response.issuerParts[0]) &&
         SameBytes(wanted[1], response.issuerParts[1]) &&
         SameBytes(wanted[2], response.issuerParts[2]) &&
         (!answeredFor || answeredFor(response.der, issuer));
}

}  // namespace

ValidationDataList OrderCertificateItems(ValidationDataList input,
                                         const std::vector<uint8_t>& signerDer,
                                         const std::vector<uint8_t>& tsaDer,
                                         const SignedByCheck& signedBy) {
  ValidationDataList result;
  MoveChain(input, result, signerDer, kSigner, false, signedBy);
  MoveChain(input, result, tsaDer, kAuthority, true, signedBy);
  AppendRest(input, result, false);
  return result;
}

ValidationDataList OrderCrlItems(ValidationDataList input, const ValidationDataList& certificates,
                                 const SignedByCheck& signedBy) {
  // The listed certificate whose key signed certificate j; none when no check is given.
  const auto issuerOf = [&](size_t j) -> const ValidationDataItem* {
    for (const ValidationDataItem& certificate : certificates) {
      if (signedBy && certificate.subjectParts == certificates[j].issuerParts &&
          !certificate.der.empty() && signedBy(certificates[j].der, certificate.der)) {
        return &certificate;
      }
    }
    return nullptr;
  };
  ValidationDataList result;
  for (size_t j = 0; j < certificates.size(); ++j) {
    const std::vector<std::string>& issuer = certificates[j].issuerParts;
    if (issuer.empty()) {
      continue;
    }
    // With the issuer's certificate listed, only a CRL that certificate's key signed.
    const ValidationDataItem* issuerCertificate = issuerOf(j);
    const auto covers = [&](const ValidationDataItem& item) {
      return item.issuerParts == issuer &&
             (issuerCertificate == nullptr || signedBy(item.der, issuerCertificate->der));
    };
    auto crl = std::find_if(input.begin(), input.end(), covers);
    if (crl != input.end()) {
      crl->kind = static_cast<int32_t>(j);
      result.push_back(std::move(*crl));
      input.erase(crl);
      continue;
    }
    // One CRL stands once in the values and covers every certificate of its issuer: a later
    // certificate of that issuer lists it again, at its own position.
    const auto placed = std::find_if(result.begin(), result.end(), covers);
    if (placed != result.end()) {
      ValidationDataItem again = *placed;
      again.kind = static_cast<int32_t>(j);
      result.push_back(std::move(again));
    }
  }
  AppendRest(input, result, true);
  return result;
}

ValidationDataList OrderOcspItems(ValidationDataList input, const ValidationDataList& certificates,
                                  const OcspRequestIdentity& identity,
                                  const SignedByCheck& answeredFor) {
  ValidationDataList result;
  for (size_t i = 0; i < certificates.size(); ++i) {
    const ValidationDataItem& certificate = certificates[i];
    if (certificate.der.empty()) {
      continue;
    }
    // The answer names the certificate by its issuer and serial number: the issuer is sought
    // wherever it stands, as a CA both chains share stands once, in the signer's chain.
    for (const ValidationDataItem* issuer : IssuersOf(certificates, i)) {
      const std::vector<std::string> wanted = identity(certificate.der, issuer->der);
      if (wanted.size() < 3) {
        continue;
      }
      auto response = std::find_if(input.begin(), input.end(), [&](const ValidationDataItem& item) {
        return AnswersFor(item, wanted, issuer->der, answeredFor);
      });
      if (response != input.end()) {
        response->kind = static_cast<int32_t>(i);
        result.push_back(std::move(*response));
        input.erase(response);
        break;
      }
    }
  }
  AppendRest(input, result, true);
  return result;
}

std::vector<size_t> ResponsesFor(const ValidationDataList& responses,
                                 const std::vector<uint8_t>& certificate,
                                 const std::vector<uint8_t>& issuer,
                                 const OcspRequestIdentity& identity,
                                 const SignedByCheck& answeredFor) {
  const std::vector<std::string> wanted = identity(certificate, issuer);
  std::vector<size_t> positions;
  for (size_t k = 0; k < responses.size(); ++k) {
    if (!responses[k].der.empty() && AnswersFor(responses[k], wanted, issuer, answeredFor)) {
      positions.push_back(k);
    }
  }
  return positions;
}

std::vector<std::string> EngineOcspRequestIdentity(KZ4XAdES& engine,
                                                   const std::vector<uint8_t>& certificate,
                                                   const std::vector<uint8_t>& issuer) {
  int32_t sizes[3] = {0, 0, 0};
  if (engine.GetDataFromOcspRequest(certificate.data(), static_cast<int32_t>(certificate.size()),
                                    issuer.data(), static_cast<int32_t>(issuer.size()), nullptr,
                                    sizes[0], nullptr, sizes[1], nullptr, sizes[2]) < 0) {
    return {};
  }
  std::vector<std::string> texts;
  for (const int32_t size : sizes) {
    texts.emplace_back(static_cast<size_t>(size < 0 ? 0 : size) + 1, '\0');
  }
  if (engine.GetDataFromOcspRequest(certificate.data(), static_cast<int32_t>(certificate.size()),
                                    issuer.data(), static_cast<int32_t>(issuer.size()),
                                    texts[0].data(), sizes[0], texts[1].data(), sizes[1],
                                    texts[2].data(), sizes[2]) < 0) {
    return {};
  }
  for (size_t k = 0; k < texts.size(); ++k) {
    texts[k].resize(static_cast<size_t>(sizes[k] < 0 ? 0 : sizes[k]));
    if (texts[k].empty()) {
      return {};
    }
  }
  return texts;
}
