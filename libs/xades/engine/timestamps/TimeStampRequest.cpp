// Asking a time-stamp server for a token over a signature's value.
#include <string>
#include <vector>

#include "Asn1Text.h"
#include "common/Base64Text.h"
#include "DigestUtilities.h"
#include "HashAlgorithms.h"
#include "KZ4XAdES.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLTimeStamp.h"
#include "TimeStampSteps.h"

namespace kz4::xades::timestamp {

namespace {

// Base64 groups of one 76-character line.
constexpr size_t kLineBytes = 57;

}  // namespace

// Leaves an empty prefix empty and does not double the colon: "ds" and "ds:" both give "ds:".
// Names can therefore be built by plain joining, with or without a prefix.
std::string PrefixWithColon(const std::string& prefix) {
  return prefix.empty() || prefix.back() == ':' ? prefix : prefix + ":";
}

std::string PrefixWithoutColon(const std::string& prefix) {
  return !prefix.empty() && prefix.back() == ':' ? prefix.substr(0, prefix.size() - 1) : prefix;
}

TokenAnswer RequestToken(std::span<const unsigned char> sha1Imprint, const std::string& url,
                         const char* login, const char* password) {
  const std::vector<unsigned char> imprint(sha1Imprint.begin(), sha1Imprint.end());
  // A SHA-1 value has 20 bytes; any other length is refused before the server is contacted.
  if (imprint.size() != kz4::hash::HashOfType(kz4::hash::kSha1)->length) {
    return {{}, TokenFailureKind::kRequestFailed};
  }
  // The client sends the header only when both texts are given: a missing password is empty.
  const char* secret = password != nullptr ? password : "";
  KZ4XMLTimeStamp client;
  std::vector<unsigned char> token;
  // Only result 1 delivers a token. The results -2 and -3 keep their own kinds so that the caller
  // can report them apart, and all others count as a failed request.
  switch (client.Request(BytesToHexText(imprint).c_str(), url.c_str(), login, secret, token)) {
    case 1:
      return {std::move(token), std::nullopt};
    case -2:
      return {{}, TokenFailureKind::kAnswerUnreadable};
    case -3:
      return {{}, TokenFailureKind::kNotGranted};
    default:
      return {{}, TokenFailureKind::kRequestFailed};
  }
}

std::string StampedSignatureValueText(xercesc::DOMNode* signature, const std::string& dsPrefix) {
  if (signature == nullptr) {
    return {};
  }
  KZ4XMLObject below;
  below.setDoc(signature);
  const std::string name = PrefixWithColon(dsPrefix) + "SignatureValue";
  std::string element = below.getElement(name.c_str(), 0);
  if (element.empty()) {
    return {};
  }
  // The declarations in scope are added to the element's text, since it is hashed on its own, away
  // from the ancestors that declare its prefixes.
  return AddNamespaceDeclarations(signature, std::move(element));
}

TokenAnswer RequestSignatureTimeStamp(xercesc::DOMNode* signature, const std::string& dsPrefix,
                                      const std::string& url, const char* login,
                                      const char* password) {
  const std::string text = StampedSignatureValueText(signature, dsPrefix);
  // Without a SignatureValue no request is sent.
  if (text.empty()) {
    return {{}, TokenFailureKind::kNothingToStamp};
  }
  const std::vector<unsigned char> imprint = ComputeDigest(
      reinterpret_cast<const unsigned char*>(text.data()), text.size(), kz4::hash::kSha1);
  return RequestToken(imprint, url, login, password);
}

std::string TokenText(const std::vector<unsigned char>& token) {
  std::string text = BytesToBase64Text(token);
  // A token that ends exactly on a full line gets a closing line break: 114 bytes fill two lines
  // of 76 characters and get one, 115 bytes do not. An empty token stays empty.
  if (!token.empty() && token.size() % kLineBytes == 0) {
    text += "\r\n";
  }
  return text;
}

}  // namespace kz4::xades::timestamp
