// The namespace, algorithm and type URIs of XML-DSig, XAdES, canonical XML and XML Schema, each
// written once for every library. The digest and signature method URIs live in the hash
// algorithm table with the rest of each hash's facts.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace kz4::uri {

// Namespaces.
inline constexpr char kXmlDsig[] = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr char kXades132[] = "http://uri.etsi.org/01903/v1.3.2#";
// XAdES 1.2.2: read as 1.3.2 (the elements the engine reads are the same in both), never written.
inline constexpr char kXades122[] = "http://uri.etsi.org/01903/v1.2.2#";
// The XAdES 1.4.1 additions (archive time stamp, time-stamp validation data): recognised, not taken.
inline constexpr char kXades141[] = "http://uri.etsi.org/01903/v1.4.1#";
inline constexpr char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";
inline constexpr char kXmlSchema[] = "http://www.w3.org/2001/XMLSchema";
inline constexpr char kXmlSchemaInstance[] = "http://www.w3.org/2001/XMLSchema-instance";
// How every W3C namespace and algorithm URI begins.
inline constexpr char kW3cStart[] = "http://www.w3.org";
// How every XAdES namespace and XAdES Reference Type begins, whatever its version.
inline constexpr char kXadesStart[] = "http://uri.etsi.org/01903";

// Canonicalisation methods.
inline constexpr char kC14n[] = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr char kC14nWithComments[] =
    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
inline constexpr char kExclusiveC14n[] = "http://www.w3.org/2001/10/xml-exc-c14n#";
inline constexpr char kExclusiveC14nWithComments[] =
    "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
// Canonical XML 1.1, which the verifier does not implement (its signatures are refused by name).
inline constexpr char kC14n11[] = "http://www.w3.org/2006/12/xml-c14n11";
inline constexpr char kC14n11WithComments[] = "http://www.w3.org/2006/12/xml-c14n11#WithComments";

// Transforms.
inline constexpr char kEnvelopedSignature[] =
    "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline constexpr char kBase64Transform[] = "http://www.w3.org/2000/09/xmldsig#base64";
inline constexpr char kXPathTransform[] = "http://www.w3.org/TR/1999/REC-xpath-19991116";
// XPath Filter 2.0, which the verifier does not implement (refused by name).
inline constexpr char kXPathFilter2[] = "http://www.w3.org/2002/06/xmldsig-filter2";

// The Reference Type of a reference to an XML-DSig Object.
inline constexpr char kObjectType[] = "http://www.w3.org/2000/09/xmldsig#Object";

// The Reference Type of the XAdES SignedProperties.
inline constexpr char kSignedPropertiesType[] = "http://uri.etsi.org/01903#SignedProperties";
// The same Type as XAdES 1.2.2 writes it.
inline constexpr char kSignedPropertiesType122[] =
    "http://uri.etsi.org/01903/v1.2.2#SignedProperties";
// The Reference Type of a countersignature's reference to the countersigned SignatureValue.
inline constexpr char kCountersignedSignatureType[] =
    "http://uri.etsi.org/01903#CountersignedSignature";

// Commitment type identifiers.
inline constexpr char kProofOfOrigin[] = "http://uri.etsi.org/01903/v1.2.2#ProofOfOrigin";
inline constexpr char kProofOfReceipt[] = "http://uri.etsi.org/01903/v1.2.2#ProofOfReceipt";
inline constexpr char kProofOfDelivery[] = "http://uri.etsi.org/01903/v1.2.2#ProofOfDelivery";
inline constexpr char kProofOfSender[] = "http://uri.etsi.org/01903/v1.2.2#ProofOfSender";
inline constexpr char kProofOfApproval[] = "http://uri.etsi.org/01903/v1.2.2#ProofOfApproval";
inline constexpr char kProofOfCreation[] = "http://uri.etsi.org/01903/v1.2.2#ProofOfCreation";
// The older spellings of the same commitment types, still recognised when read.
inline constexpr char kOlderProofOfOrigin[] = "http://uri.etsi.org/01903#proofoforigin";
inline constexpr char kOlderProofOfReceipt[] = "http://uri.etsi.org/01903#proofofreceipt";
inline constexpr char kOlderProofOfDelivery[] = "http://uri.etsi.org/01903#proofofdelivery";
inline constexpr char kOlderProofOfSender[] = "http://uri.etsi.org/01903#proofofsender";
inline constexpr char kOlderProofOfApproval[] = "http://uri.etsi.org/01903#proofofapproval";
inline constexpr char kOlderProofOfCreation[] = "http://uri.etsi.org/01903#proofofcreation";

// Whether an element in namespace found is read as one in namespace asked: the same namespace,
// or a XAdES 1.2.2 element where XAdES 1.3.2 is asked.
constexpr bool ReadsAs(std::string_view found, std::string_view asked) {
  return found == asked || (asked == kXades132 && found == kXades122);
}

// Whether a Reference Type marks the reference to the XAdES SignedProperties (1.3.2 or 1.2.2).
constexpr bool IsSignedPropertiesType(std::string_view type) {
  return type == kSignedPropertiesType || type == kSignedPropertiesType122;
}

// The texts joined at compile time, terminated: for markup that embeds a URI, such as
// Join("\"", kXmlDsig, "\"").data().
template <size_t... Sizes>
consteval std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> Join(
    const char (&... parts)[Sizes]) {
  std::array<char, (Sizes + ...) - sizeof...(Sizes) + 1> joined{};
  size_t at = 0;
  ((std::copy_n(parts, Sizes - 1, joined.begin() + at), at += Sizes - 1), ...);
  return joined;
}

// The UTF-16 form of an ASCII constant, made at compile time, for comparisons with parser text.
template <size_t Size>
struct Utf16Uri {
  consteval explicit Utf16Uri(const char (&ascii)[Size]) { std::copy_n(ascii, Size, text.begin()); }
  constexpr std::u16string_view View() const { return {text.data(), Size - 1}; }
  std::array<char16_t, Size> text{};
};

}  // namespace kz4::uri
