// Small signature documents for the signature reader's tests, assembled from small builders
// so that each case shows what it changes. They are structurally complete but carry no real
// signature value.
#pragma once

#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "document/KZ4XMLSignature.h"

namespace sigfix {

inline constexpr char kDsig[] = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr char kXades[] = "http://uri.etsi.org/01903/v1.3.2#";
inline constexpr char kSha1[] = "http://www.w3.org/2000/09/xmldsig#sha1";
inline constexpr char kSha256[] = "http://www.w3.org/2001/04/xmlenc#sha256";
inline constexpr char kSha512[] = "http://www.w3.org/2001/04/xmlenc#sha512";
inline constexpr char kSha384[] = "http://www.w3.org/2001/04/xmldsig-more#sha384";
inline constexpr char kEnveloped[] = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline constexpr char kXPathFilter[] = "http://www.w3.org/TR/1999/REC-xpath-19991116";
inline constexpr char kC14n[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr char kSignedPropertiesType[] = "http://uri.etsi.org/01903#SignedProperties";

// Base64 of length bytes of value 0x5A.
inline std::string DigestText(size_t length) {
  return BytesToBase64Text(std::vector<unsigned char>(length, 0x5A));
}

// A Reference with prefix p ("ds:" or ""), the given attributes (with their leading blank),
// inner elements before DigestMethod (Transforms) and a digest of `length` bytes.
inline std::string Reference(const std::string& p, const std::string& attributes,
                             const std::string& inner = {}, const std::string& algorithm = kSha1,
                             size_t length = 20) {
  return "<" + p + "Reference" + attributes + ">" + inner + "<" + p + "DigestMethod Algorithm=\"" +
         algorithm + "\"/><" + p + "DigestValue>" + DigestText(length) + "</" + p +
         "DigestValue></" + p + "Reference>";
}

// The reference to the signed properties with the Id spId.
inline std::string SignedPropertiesReference(const std::string& p, const std::string& spId) {
  return Reference(p, " URI=\"#" + spId + "\" Type=\"" + kSignedPropertiesType + "\"");
}

// A Signature element named p + "Signature" with its namespace declared for that prefix; attrs
// are its further attributes, rest what follows SignatureValue (KeyInfo, Objects).
inline std::string Signature(const std::string& p, const std::string& attrs,
                             const std::string& references, const std::string& rest = {}) {
  const std::string declaration =
      p.empty() ? std::string(" xmlns=\"") + kDsig + "\""
                : " xmlns:" + p.substr(0, p.size() - 1) + "=\"" + kDsig + "\"";
  return "<" + p + "Signature" + declaration + attrs + "><" + p + "SignedInfo><" + p +
         "CanonicalizationMethod Algorithm=\"" + kC14n + "\"/><" + p +
         "SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>" + references +
         "</" + p + "SignedInfo><" + p + "SignatureValue>AAAA</" + p + "SignatureValue>" + rest +
         "</" + p + "Signature>";
}

// An Object holding QualifyingProperties (XAdES prefix xp, "xades:" or "") whose
// SignedProperties has the Id spId; unsigned is put into UnsignedSignatureProperties.
inline std::string QualifyingObject(const std::string& p, const std::string& xp,
                                    const std::string& spId, const std::string& unsignedPart = {},
                                    const std::string& qpAttrs = {}) {
  const std::string declaration =
      xp.empty() ? std::string(" xmlns=\"") + kXades + "\""
                 : " xmlns:" + xp.substr(0, xp.size() - 1) + "=\"" + kXades + "\"";
  std::string unsignedProperties;
  if (!unsignedPart.empty()) {
    unsignedProperties = "<" + xp + "UnsignedProperties><" + xp + "UnsignedSignatureProperties>" +
                         unsignedPart + "</" + xp + "UnsignedSignatureProperties></" + xp +
                         "UnsignedProperties>";
  }
  return "<" + p + "Object><" + xp + "QualifyingProperties" + declaration + qpAttrs + "><" + xp +
         "SignedProperties Id=\"" + spId + "\"><" + xp + "SignedSignatureProperties><" + xp +
         "SigningTime>2026-01-01T00:00:00Z</" + xp + "SigningTime></" + xp +
         "SignedSignatureProperties></" + xp + "SignedProperties>" + unsignedProperties + "</" +
         xp + "QualifyingProperties></" + p + "Object>";
}

// A XAdES signature with Id id whose SignedProperties has the Id id + "-SP".
inline std::string XadesSignature(const std::string& p, const std::string& xp,
                                  const std::string& id, const std::string& unsignedPart = {}) {
  return Signature(p, " Id=\"" + id + "\"",
                   Reference(p, " URI=\"\"") + SignedPropertiesReference(p, id + "-SP"),
                   QualifyingObject(p, xp, id + "-SP", unsignedPart));
}

// An XML-DSig signature with Id id and one reference to a file.
inline std::string DsigSignature(const std::string& p, const std::string& id) {
  return Signature(p, " Id=\"" + id + "\"", Reference(p, " URI=\"file:///tmp/a.txt\""));
}

// What GetReferenceData gives for one position.
struct ReferenceRead {
  int32_t result = 0;
  std::string uri;
  std::vector<unsigned char> digest;
  std::string xpath;
  std::string transform;
};

inline ReferenceRead ReadAt(KZ4XMLSignature& reader, int32_t position) {
  ReferenceRead read;
  read.result =
      reader.GetReferenceData(position, read.uri, read.digest, read.xpath, read.transform);
  return read;
}

}  // namespace sigfix
