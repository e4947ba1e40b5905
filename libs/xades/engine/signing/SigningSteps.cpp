/*
 * Turns a signing request into signed XML through small functions that pass state only by their
 * arguments. After the checks, BuildContainer lays the loaded document and the embedded objects
 * out as one XML text, PrepareBuilder parses it and points the builder into the tree,
 * BuildSignature adds the signature's parts there, and SignedText cuts the result out again. The
 * element names and tag lengths written by BuildContainer are relied on by PrepareBuilder and
 * SignedText, so they must change together. A failed step answers a kind, which TextOf turns into
 * its code and texts.
 */
#include "SigningSteps.h"

#include <array>
#include <utility>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "common/Base64Text.h"
#include "DigestUtilities.h"
#include "common/EmbeddedObjectTypes.h"
#include "common/KZ4XAdESCodes.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLSign.h"
#include "document/KZ4XMLSignature.h"
#include "OpenedPfx.h"
#include "SecretWiper.h"
#include "XmlUris.h"

namespace kz4::xades::signing {

namespace {

constexpr uint32_t kOptionBuilderBits = 1;
constexpr uint32_t kOptionNoPrefixes = 2;
constexpr uint32_t kOptionAddToDocument = 4;
constexpr uint32_t kOptionNoDeclarations = 8;
constexpr uint32_t kOptionDsDeclarationOnly = 16;
// The sum of the five bits above (1 + 2 + 4 + 8 + 16); a new option must be added here too, or
// CheckForm refuses it.
constexpr uint32_t kKnownOptions = 31;

// One row per failure kind, in the order of SignFailureKind.
constexpr std::array<SignFailureText, 18> kFailureTexts = {{
    {KZ4ER_XADES_NO_SIGNATURE_FILE, "KZ4XAdES::SignEx - no SignatureFile(0)",
     "SignEx - no SignatureFile(0)"},
    {KZ4ER_XADES_NO_OBJECT_TO_SIGN, "KZ4XAdES::SignEx - no ObjectToSign(1)",
     "SignEx - no ObjectToSign(1)"},
    {KZ4ER_INVALID_ARGUMENT, "KZ4XAdES::SignEx - NOT_IMPLEMENTED_YET(2)",
     "SignEx - INVALID_ARGUMENT - NOT_IMPLEMENTED_YET(2)"},
    {KZ4ER_INVALID_ARGUMENT, "KZ4XAdES::SignEx - NOT_IMPLEMENTED_YET(3)",
     "SignEx - INVALID_ARGUMENT - NOT_IMPLEMENTED_YET(3)"},
    {KZ4ER_INVALID_ARGUMENT, "KZ4XAdES::SignEx - ENVELOPED file incorrect(3)",
     "SignEx - INVALID_ARGUMENT - ENVELOPED file incorrect(3)"},
    {KZ4ER_XADES_ENVELOPED_DIGEST_FAILED, "", nullptr},
    {KZ4ER_INVALID_ARGUMENT, "KZ4XAdES::SignEx - Signature file incorrect(4)",
     "SignEx - INVALID_ARGUMENT - Signature file incorrect(4)"},
    {KZ4ER_INVALID_ARGUMENT, "KZ4XAdES::SignEx - Signature file incorrect(5)",
     "SignEx - INVALID_ARGUMENT - Signature file incorrect(5)"},
    {KZ4ER_INVALID_ARGUMENT, "KZ4XAdES::SignEx - Signature file incorrect(ENVELOPED)(6)",
     "SignEx - INVALID_ARGUMENT - Signature file incorrect(ENVELOPED)(6)"},
    {KZ4ER_XADES_CONTAINER_NOT_VALID, "KZ4XAdES::SignEx; File not valid (7).",
     "SignEx -  File not valid (7)"},
    {KZ4ER_XADES_BUILD_FAILED, "KZ4XAdES::SignEx; Error DOM library (8).",
     "SignEx -  Error DOM library (8)"},
    {KZ4ER_XADES_BUILD_FAILED, "KZ4XAdES::SignEx; File not valid (9).",
     "SignEx -  File not valid (9)"},
    {KZ4ER_XADES_REFERENCE_FAILED, "KZ4XAdES::SignEx; Error AddReference(10); ",
     "SignEx - Error AddReference(10); "},
    {KZ4ER_XADES_BUILD_FAILED, "KZ4XAdES::SignEx; Error MakeXades(11).",
     "SignEx -  Error MakeXades(11)"},
    {KZ4ER_XADES_BUILD_FAILED, "KZ4XAdES::SignEx; Error MakeObject(12).",
     "SignEx -  Error MakeObject(12)"},
    {KZ4ER_XADES_REFERENCE_FAILED, "KZ4XAdES::SignEx; Error AddReference(13).",
     "SignEx -  Error AddReference(13)"},
    {KZ4ER_XADES_CHECK_FAILED, "KZ4XAdES::SignEx - Signature file incorrect(14)",
     "SignEx -  Error Signature file incorrect(14)"},
    {KZ4ER_XADES_CHECK_FAILED, "Verify error", "SignEx -  Verify error"},
}};
// Only the number of rows is checked, not their order: a kind inserted in the middle needs its row
// at the same position. The numbers inside the texts are not positions; kReferenceFailed is 12,
// yet its text says (10).
static_assert(kFailureTexts.size() == static_cast<size_t>(SignFailureKind::kNotVerified) + 1,
              "one text row per failure kind");

// The Encoding attribute of an embedded object whose content is base64 text.
constexpr auto kBase64Encoding = kz4::uri::Join("Encoding=\"", kz4::uri::kBase64Transform, "\">");

// Text placed between tags of the container as character references, which the marking of
// references leaves alone: no name or content can close an element or open another, and the
// parser hands the builder the text as it was given.
std::string ContainerText(const std::string& text) {
  // The ampersand is replaced as well, so text that already looks like a reference survives
  // parsing: "&lt;" becomes "&#38;lt;" and is read back as "&lt;".
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&#38;";
        break;
      case '<':
        out += "&#60;";
        break;
      case '>':
        out += "&#62;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The text from the first element on: an XML declaration and what precedes it are cut off.
std::string WithoutDeclaration(const std::string& text) {
  const size_t declaration = text.find("<?xml ");
  if (declaration == std::string::npos) {
    return text;
  }
  // The cut runs from the declaration to the next '<', so white space between the two goes as
  // well, while text in front of the declaration stays. With no further '<' the text is returned
  // whole.
  const size_t next = text.find('<', declaration + 1);
  return next == std::string::npos ? text : text.substr(0, declaration) + text.substr(next);
}

// Whether a signature of the reader has an enveloped reference (an empty URI).
bool HasEnvelopedReference(KZ4XMLSignature& reader) {
  // The number of references is not asked for: the loop ends at the first index the reader answers
  // with a negative value. The strings are made anew each round, so an empty uri cannot be
  // confused with one left from the round before.
  for (int32_t k = 0;; ++k) {
    std::string uri;
    std::vector<unsigned char> digest;
    std::string xpath;
    std::string transform;
    if (reader.GetReferenceData(k, uri, digest, xpath, transform) < 0) {
      return false;
    }
    if (uri.empty()) {
      return true;
    }
  }
}

}  // namespace

bool SignRequest::AddsToDocument() const { return (options & kOptionAddToDocument) != 0; }

bool SignRequest::IsXmlDsigOnly() const { return form == kFormXmlDsig; }

const SignFailureText& TextOf(SignFailureKind kind) {
  // The kind is used as an index without a range check, so it must be one of the enumerators.
  return kFailureTexts[static_cast<size_t>(kind)];
}

CertificateChoice::CertificateChoice(std::string& thumbprint, std::vector<unsigned char>& pfxData,
                                     std::string& pfxPassword, std::string& pfxText,
                                     std::shared_ptr<OpenedPfx>& pfxOpened,
                                     KeptSigningKey* keptKey)
    : m_thumbprint(std::move(thumbprint)),
      m_pfxData(std::move(pfxData)),
      m_pfxPassword(std::move(pfxPassword)),
      m_pfxText(std::move(pfxText)),
      m_pfxOpened(std::move(pfxOpened)),
      m_keptKey(keptKey) {
  // A moved-from string or vector has no guaranteed content, so each is cleared explicitly;
  // otherwise the object's next signature could find part of this choice again.
  thumbprint.clear();
  pfxData.clear();
  pfxPassword.clear();
  pfxText.clear();
  pfxOpened.reset();
}

CertificateChoice::~CertificateChoice() { kz4::openssl::WipeSecret(m_pfxPassword); }

int32_t CertificateChoice::SelectAndSign(KZ4XMLSign& builder) {
  // The order decides when several inputs are set: a thumbprint wins over a PFX, and the chooser
  // comes last.
  if (!m_thumbprint.empty()) {
    return builder.SelectCertificateBySha1(m_thumbprint, m_keptKey);
  }
  // The opened PFX counts only together with its bytes; without them the call falls through to the
  // chooser.
  if (!m_pfxData.empty() && m_pfxOpened) {
    return builder.SelectCertificatePfx(*m_pfxOpened, m_pfxText, m_keptKey);
  }
  if (!m_pfxData.empty()) {
    // Bytes that were not opened beforehand go with their password, and without the kept key.
    return builder.SelectCertificatePfx(m_pfxData.data(), m_pfxData.size(), m_pfxPassword,
                                        m_pfxText);
  }
  return builder.SelectCertificate();
}

std::optional<SignFailureKind> CheckInputs(const SignRequest& request, bool hasSignatureDocument,
                                           bool hasObjectsToSign) {
  // Adding needs a loaded document whatever the placement, so an enveloping request with option 4
  // and no document fails here, before its objects are looked at.
  if ((request.placement == kEnveloped || request.AddsToDocument()) && !hasSignatureDocument) {
    return SignFailureKind::kNoSignatureFile;
  }
  if (request.placement == kEnveloping && !hasObjectsToSign) {
    return SignFailureKind::kNoObjectToSign;
  }
  return std::nullopt;
}

std::optional<SignFailureKind> CheckForm(const SignRequest& request, bool hasStoredPolicy) {
  const uint32_t form = request.form;
  // Forms are single values, not bits that combine: 3 is refused although 1 and 2 are known.
  // Options do combine, and one unknown bit is enough to refuse them: 33 & ~31 leaves 32.
  if ((form != kFormBes && form != kFormXmlDsig && form != kFormExplicitPolicy &&
       form != kFormImpliedPolicy) ||
      (request.options & ~kKnownOptions) != 0) {
    return SignFailureKind::kUnknownFormOrOption;
  }
  if (form == kFormExplicitPolicy && !hasStoredPolicy) {
    return SignFailureKind::kNoStoredPolicy;
  }
  return std::nullopt;
}

Prefixes ChoosePrefixes(uint32_t options, const char* dsPrefix, const char* xadesPrefix) {
  Prefixes prefixes;
  if ((options & (kOptionNoPrefixes | kOptionNoDeclarations)) == 0) {
    prefixes.ds = dsPrefix == nullptr ? "" : dsPrefix;
    prefixes.xades = xadesPrefix == nullptr ? "" : xadesPrefix;
    // The defaults apply only when both prefixes are empty. If just one is given, the other stays
    // empty, so "ds" with a null xadesPrefix gives "ds" and "".
    if (prefixes.ds.empty() && prefixes.xades.empty()) {
      prefixes.ds = "ds";
      prefixes.xades = "xades";
    }
  }
  return prefixes;
}

bool HoldsSignature(const std::string& document) {
  const KZ4XMLSignature reader(document.c_str(), 0);
  return reader.signatureKind >= 1;
}

std::optional<SignFailureKind> ReadEarlierSignatures(const std::string& document,
                                                     EarlierSignatures& out) {
  KZ4XMLSignature reader(document.c_str(), 0);
  if (reader.signatureKind < 1) {
    return SignFailureKind::kNoEarlierSignature;
  }
  // Set before the count is known, so wrap may be changed even when this function fails; count is
  // written only on success.
  out.wrap = reader.inSignatureList == 0;
  const int32_t count = reader.Count();
  if (count <= 0) {
    return SignFailureKind::kNoEarlierCount;
  }
  // A further signature would break an enveloped one: its document changes.
  for (int32_t n = 0; n < count; ++n) {
    // The first signature is examined as the reader stands after construction; only later ones are
    // selected.
    if (n > 0) {
      reader.SelectByIndex(n);
    }
    if (HasEnvelopedReference(reader)) {
      return SignFailureKind::kEarlierEnveloped;
    }
  }
  out.count = count;
  return std::nullopt;
}

std::string BuildContainer(const SignRequest& request, bool wrapEarlier,
                           const std::string& signatureDocument, const EmbeddedObjects& objects) {
  // No white space is written between the tags, since SignedText cuts MyObject1's own tags off by
  // their length.
  std::string container =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><MyZOLMSignedFile><MyObject1>";
  if (request.placement == kEnveloped || request.AddsToDocument()) {
    container += wrapEarlier ? "<ZOLM-Signatures>" : "";
    // The document lands inside an element, where XML allows neither an XML declaration nor a
    // document type declaration. Only the former is removed here, so the latter must be taken off
    // beforehand; SignedText puts it back in front.
    container += WithoutDeclaration(signatureDocument);
    container += wrapEarlier ? "</ZOLM-Signatures>" : "";
    container += "</MyObject1>";
  } else {
    container += "<ZOLMSignedFile/></MyObject1>";
  }
  // The types set the number of objects; contents and descriptions are read at the same index
  // unchecked and must be at least as long.
  for (size_t k = 0; k < objects.types.size(); ++k) {
    const int32_t type = objects.types[k];
    container += "<MyObject2><MyObject3 ";
    container +=
        kz4::xades::objects::IsBase64Type(type) ? kBase64Encoding.data() : "MimeType=\"text/xml\">";
    // Base64 content is escaped as text, but other content goes in as markup. It must therefore be
    // well-formed inside an element, or PrepareBuilder refuses the whole container.
    container += kz4::xades::objects::IsBase64Type(type) ? ContainerText(objects.contents[k])
                                                         : objects.contents[k];
    const std::string& description = objects.descriptions[k];
    if (!description.empty()) {
      // A description closes the content's MyObject3 and opens a second one, which the closing
      // tags after this block end. An object thus has one MyObject3 without a description and two
      // with it.
      container += "</MyObject3><MyObject3>";
      container +=
          type >= kz4::xades::objects::kBase64OfContentFile ? "<Description>" : "<Description2>";
      container += ContainerText(description);
      container +=
          type >= kz4::xades::objects::kBase64OfContentFile ? "</Description>" : "</Description2>";
    }
    container += "</MyObject3></MyObject2>";
  }
  container += "</MyZOLMSignedFile>";
  return container;
}

std::optional<SignFailureKind> PrepareBuilder(const std::string& container,
                                              KZ4XMLObject& containerObject, KZ4XMLSign& builder,
                                              uint32_t options, int32_t commitment,
                                              std::vector<CanonicalMark>* marks) {
  // The container must be well-formed; the builder then works on a copy parsed without
  // namespace processing, so that serialising its elements (named by prefix, in no namespace)
  // adds no xmlns="" to them.
  if (!KZ4XMLObject::loadsStrictly(container.c_str()) ||
      containerObject.parseText(container.c_str(), false) < 0) {
    return SignFailureKind::kContainerNotValid;
  }
  // Both nodes belong to containerObject's tree, so that object must outlive the builder's work on
  // them. They are checked before the builder is touched, so a failure up to here leaves it
  // unchanged.
  xercesc::DOMDocument* document = containerObject.getDocument();
  xercesc::DOMNode* parent = containerObject.findNode("MyZOLMSignedFile/MyObject1/.", 0);
  if (document == nullptr || parent == nullptr) {
    return SignFailureKind::kNoContainerNode;
  }
  if ((options & kOptionNoDeclarations) != 0) {
    builder.m_namespaceMode = 0;
  }
  // Tested second, so it wins when both options are set: 8 + 16 ends in mode 2. With neither, the
  // builder keeps the mode it came with.
  if ((options & kOptionDsDeclarationOnly) != 0) {
    builder.m_namespaceMode = 2;
  }
  builder.m_commitment = commitment;
  builder.m_marks = marks;
  builder.setDoc(document);
  builder.setParent(parent);
  return std::nullopt;
}

std::optional<SignFailure> BuildSignature(KZ4XMLSign& builder, const SignRequest& request,
                                          const ReferencedObjects& references,
                                          const PolicyTexts& policy, size_t embeddedCount,
                                          const EnvelopedDigest& enveloped) {
  // Each step adds to what the builder already holds, and the first failure ends the build without
  // undoing earlier steps; the container is then not fit for SignedText.
  if (builder.CreateSignature(nullptr, request.options & kOptionBuilderBits) < 0) {
    return SignFailure{SignFailureKind::kCreateFailed, {}};
  }
  for (size_t k = 0; k < references.kinds.size(); ++k) {
    // Other kinds get no reference here. The names, digests and digest types share the index of
    // the kinds.
    if (references.kinds[k] != 0) {
      continue;
    }
    if (builder.AddReference(nullptr, "", references.names[k],
                             BytesToBase64Text(references.digests[k]), references.digestTypes[k], 0,
                             nullptr) < 0) {
      return SignFailure{SignFailureKind::kReferenceFailed, references.names[k]};
    }
  }
  if (!request.IsXmlDsigOnly() &&
      builder.MakeQualifyingProperties(nullptr, static_cast<int32_t>(request.form), policy.id,
                                       policy.digest, policy.source, policy.qualifier) < 0) {
    return SignFailure{SignFailureKind::kPropertiesFailed, {}};
  }
  if (embeddedCount != 0 && builder.MakeObject(static_cast<int32_t>(embeddedCount)) < 0) {
    return SignFailure{SignFailureKind::kObjectsFailed, {}};
  }
  // This reference is added last, with an empty name and the digest passed in; nothing is digested
  // here, so the caller must have taken it already.
  if (request.placement == kEnveloped &&
      builder.AddReference(nullptr, "", "", enveloped.value, enveloped.type, 1, nullptr) < 0) {
    return SignFailure{SignFailureKind::kEnvelopedReferenceFailed, {}};
  }
  return std::nullopt;
}

std::string SignedText(KZ4XMLObject& containerObject, const SignRequest& request,
                       const std::string& doctype) {
  std::string text;
  if (request.placement == kEnveloping && !request.AddsToDocument()) {
    text = containerObject.getElement("MyZOLMSignedFile/MyObject1/ZOLMSignedFile/.", 0);
  } else {
    text = containerObject.getElement("MyZOLMSignedFile/MyObject1", 0);
    // Cuts off "<MyObject1>" (11 characters) and "</MyObject1>" (12), 23 together: a text of 100
    // keeps the 77 from position 11. The test also keeps the unsigned subtraction from wrapping
    // round on a short or empty text.
    if (text.size() > 23) {
      text = text.substr(11, text.size() - 23);
    }
  }
  if (!doctype.empty()) {
    text.insert(0, doctype);
  }
  return text;
}

std::optional<std::string> DigestEnvelopedText(std::string_view text, int32_t type,
                                               std::string& value) {
  std::string errorText;
  std::vector<unsigned char> digest = ComputeDigestEx(
      reinterpret_cast<const unsigned char*>(text.data()), text.size(), errorText, type);
  // An empty digest without an error text is a failure too and returns an empty string, so callers
  // must test whether the optional holds a value, not whether its text is empty. On failure value
  // stays as it was.
  if (!errorText.empty() || digest.empty()) {
    return errorText;
  }
  value = BytesToBase64Text(std::move(digest));
  return std::nullopt;
}

void DropEmptyDefaultDeclaration(std::string& document, const std::string& dsPrefixWithColon) {
  const std::string emptyDeclaration = "<" + dsPrefixWithColon + "Signature xmlns=\"\"";
  // Searched from the end, so only the last matching Signature is changed; earlier ones keep their
  // bytes.
  const size_t declared = document.rfind(emptyDeclaration);
  if (declared != std::string::npos) {
    // Skips '<', the prefix and "Signature" (9 characters) to reach the blank: with "ds:" that is
    // 1 + 3 + 9 = 13 past the match. The blank and xmlns="" are 9 characters together, so exactly
    // these go and the rest of the tag closes up.
    const size_t blank = declared + 1 + dsPrefixWithColon.size() + 9;
    document.erase(blank, 9);
  }
}

}  // namespace kz4::xades::signing
