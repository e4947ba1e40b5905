// XAdES signature templates in the shapes other producers give them, for xmlsec1 to sign: the
// prefixes, default namespaces and namespace declarations they choose, XAdES 1.2.2 or 1.3.2, and
// the unsigned properties (signature time stamps among them) filled in once the value exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KZ4XMLSignatureChecksSupport.h"

namespace producerfix {

using checkfix::Reference;
using checkfix::SignatureTemplate;

inline constexpr char kDsig[] = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr char kXades[] = "http://uri.etsi.org/01903/v1.3.2#";
inline constexpr char kXades122[] = "http://uri.etsi.org/01903/v1.2.2#";
inline constexpr char kC14n[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr char kRsaSha256[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline constexpr char kSignedPropertiesType[] = "http://uri.etsi.org/01903#SignedProperties";
inline constexpr char kSignedPropertiesType122[] =
    "http://uri.etsi.org/01903/v1.2.2#SignedProperties";
inline constexpr char kApproval[] = "http://uri.etsi.org/01903/v1.2.2#ProofOfApproval";
inline constexpr char kSigningTime[] = "2026-01-01T00:00:00Z";

// Signatures that carry XAdES properties: the shapes other producers give them.
struct XadesShape {
  std::string xadesPrefix = "xades";  // empty: the XAdES elements in a default namespace
  std::string dsPrefix = "ds";        // empty: the XML-DSig elements in a default namespace
  bool xadesOnAncestor = false;       // the XAdES namespace declared on the document element
  bool dsOnAncestor = false;          // the XML-DSig namespace declared on the document element
  // The unsigned properties written with a prefix of their own (empty: a default namespace),
  // declared on UnsignedProperties, as a later extender may write them; none: as the rest.
  std::optional<std::string> unsignedPrefix = std::nullopt;
  std::string signingTime = kSigningTime;
  bool xades122 = false;  // XAdES 1.2.2: its namespace and its SignedProperties Reference Type
};

// Every occurrence of from in text replaced by to.
inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// An enveloping XAdES signature inside a document element that declares a namespace it never
// uses, over one Object and its signed properties (signing time, signing certificate, a
// commitment type), with the unsigned signature properties given. In the unsigned text "x:"
// stands for the XAdES prefix with its colon; placeholders such as @TOKEN1@ are filled once the
// signature value exists. The SignatureValue carries an Id, as many producers write it.
inline std::string XadesTemplate(const checkfix::CertificateNames& signer, const XadesShape& shape,
                          const std::string& unsignedProperties) {
  const auto prefixed = [](const std::string& prefix) {
    return prefix.empty() ? std::string() : prefix + ":";
  };
  const auto declared = [](const std::string& prefix, const std::string& uri) {
    return (prefix.empty() ? std::string(" xmlns=\"") : " xmlns:" + prefix + "=\"") + uri + "\"";
  };
  const std::string x = prefixed(shape.xadesPrefix);
  const char* const xades = shape.xades122 ? kXades122 : kXades;
  const std::string xadesDeclaration = declared(shape.xadesPrefix, xades);
  const std::string declaration = shape.xadesOnAncestor ? "" : xadesDeclaration;
  const std::string dsDeclaration = declared(shape.dsPrefix, kDsig);
  const std::string u = shape.unsignedPrefix ? prefixed(*shape.unsignedPrefix) : x;
  const std::string properties =
      "<" + x + "SignedProperties Id=\"S1-SP\"><" + x + "SignedSignatureProperties><" + x +
      "SigningTime>" + shape.signingTime + "</" + x + "SigningTime>" +
      ReplaceAll(checkfix::SigningCertificate(signer), "xades:", x) +
      "</" + x + "SignedSignatureProperties><" + x + "SignedDataObjectProperties><" + x +
      "CommitmentTypeIndication><" + x + "CommitmentTypeId><" + x + "Identifier>" + kApproval +
      "</" + x + "Identifier></" + x + "CommitmentTypeId><" + x + "AllSignedDataObjects/></" + x +
      "CommitmentTypeIndication></" + x + "SignedDataObjectProperties></" + x +
      "SignedProperties>";
  const std::string qualifying =
      "<ds:Object><" + x + "QualifyingProperties" + declaration + " Target=\"#S1\">" +
      properties + "<" + u + "UnsignedProperties" +
      (shape.unsignedPrefix ? declared(*shape.unsignedPrefix, xades) : "") + "><" + u +
      "UnsignedSignatureProperties>" + ReplaceAll(unsignedProperties, "x:", u) + "</" + u +
      "UnsignedSignatureProperties></" + u + "UnsignedProperties></" + x +
      "QualifyingProperties></ds:Object>";
  std::string signature = SignatureTemplate(
      Reference("#obj", {}) + Reference("#S1-SP", {},
                                      shape.xades122 ? kSignedPropertiesType122
                                                     : kSignedPropertiesType),
      "<ds:Object Id=\"obj\"><faktura nr=\"17/2026\">120.00</faktura></ds:Object>" + qualifying,
      kC14n, kRsaSha256, (shape.dsOnAncestor ? "" : dsDeclaration) + " Id=\"S1\"",
      " Id=\"S1-SV\"");
  signature = ReplaceAll(ReplaceAll(signature, "<ds:", "<" + prefixed(shape.dsPrefix)), "</ds:",
                         "</" + prefixed(shape.dsPrefix));
  return "<envelope xmlns:u=\"urn:unused\"" + (shape.dsOnAncestor ? dsDeclaration : "") +
         (shape.xadesOnAncestor ? xadesDeclaration : "") + ">" + signature + "</envelope>";
}

// A SignatureTimeStamp in the unsigned text: the given CanonicalizationMethod (none when empty)
// and one EncapsulatedTimeStamp per placeholder.
inline std::string SignatureTimeStamp(const std::string& method,
                               const std::vector<std::string>& placeholders) {
  std::string text = "<x:SignatureTimeStamp Id=\"TS-1\">";
  if (!method.empty()) {
    text += "<ds:CanonicalizationMethod Algorithm=\"" + method + "\"/>";
  }
  int n = 0;
  for (const std::string& placeholder : placeholders) {
    text += "<x:EncapsulatedTimeStamp Id=\"ETS-" + std::to_string(++n) + "\">" + placeholder +
            "</x:EncapsulatedTimeStamp>";
  }
  return text + "</x:SignatureTimeStamp>";
}

}  // namespace producerfix
