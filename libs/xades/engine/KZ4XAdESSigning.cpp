// The signing driver: builds the signed-file container around the objects to sign, drives the
// signature builder through its steps, cuts the result out, checks the new signature at once and
// stores it as the signature document.
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMNode.hpp>

#include "Base64Text.h"
#include "BoundaryGuard.h"
#include "DigestUtilities.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLObject.h"
#include "KZ4XMLSign.h"
#include "KZ4XMLSignature.h"
#include "KZ4XMLSignatureChecks.h"
#include "ScopedCleanup.h"
#include "SecretWiper.h"

namespace {

// These codes go into m_error together with a text. Several failures share one code, for instance
// kBuildFailed for the texts numbered 8, 9, 11 and 12, so the number in the text is what tells
// them apart.
constexpr uint32_t kNoSignatureFile = 0x20000021;
constexpr uint32_t kNoObjectToSign = 0x20000022;
constexpr uint32_t kBuildFailed = 0x20000023;
constexpr uint32_t kReferenceFailed = 0x20000024;
constexpr uint32_t kSignFailed = 0x20000027;
constexpr uint32_t kCheckFailed = 0x20000028;
constexpr uint32_t kEnvelopedDigestFailed = 0x20000029;
constexpr uint32_t kContainerNotValid = 0x20000008;

// Values of the low four bits of the placement argument. They decide what stands in the first part
// of the container and which checks follow.
constexpr int32_t kEnveloping = 0;
constexpr int32_t kEnveloped = 1;
constexpr int32_t kWrapped = 4;

// Single bits that callers may add together. kKnownOptions is their sum, 1 + 2 + 4 + 8 + 16 = 31,
// and SignEx refuses a bit outside it, so a new option must be added to the mask as well.
constexpr uint32_t kOptionBuilderBits = 1;
constexpr uint32_t kOptionNoPrefixes = 2;
constexpr uint32_t kOptionAddToDocument = 4;
constexpr uint32_t kOptionNoDeclarations = 8;
constexpr uint32_t kOptionDsDeclarationOnly = 16;
constexpr uint32_t kKnownOptions = 31;

// One of these is chosen, not a combination: SignEx compares for equality, so 3 is refused. The
// number itself is passed on to MakeQualifyingProperties.
constexpr uint32_t kFormBes = 0;
constexpr uint32_t kFormXmlDsig = 1;
constexpr uint32_t kFormExplicitPolicy = 2;
constexpr uint32_t kFormImpliedPolicy = 4;

// Embedded-object type codes whose content is base64 text.
bool IsBase64Type(int32_t type) { return type == 16 || type == 17 || type == 20 || type == 21; }

// Text placed between tags of the container as character references, which the marking of
// references leaves alone: no name or content can close an element or open another, and the
// parser hands the builder the text as it was given.
std::string ContainerText(const std::string& text) {
  // The ampersand is replaced too, so text that already looks escaped survives the parser
  // unchanged: "a&lt;b" becomes "a&#38;lt;b" and is read back as "a&lt;b". Quotes are left as they
  // are, so the result suits element content but not attribute values.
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
  // The blank in the search text keeps processing instructions such as xml-stylesheet from
  // matching. A declaration is allowed only at the very start of an XML text, so one left in place
  // would make the container malformed.
  const size_t declaration = text.find("<?xml ");
  if (declaration == std::string::npos) {
    return text;
  }
  // The cut runs from the declaration to the next opening bracket, so line breaks between the two
  // go as well. Text without a further bracket is returned whole.
  const size_t next = text.find('<', declaration + 1);
  return next == std::string::npos ? text : text.substr(0, declaration) + text.substr(next);
}

}  // namespace

// Returns false in every case, so that a caller can record the failure and leave in one statement.
// A null logText records the error without a log entry. The log text is passed as an argument to
// "%s" because it may contain a reference name, and a percent sign in it must not be read as a
// format.
bool KZ4XAdES::SignFailure(uint32_t code, const char* errorText, const char* logText) {
  m_error.SetLastError(code, errorText);
  if (logText != nullptr) {
    LogOperation("%s", logText);
  }
  return false;
}

// Signs in the BES form with option bit 1. The two empty prefixes make SignEx fall back to "ds"
// and "xades". The second parameter is ignored, and so is the final 2, because SignEx leaves that
// parameter unnamed.
bool KZ4XAdES::Sign(int32_t placement, int32_t) { return SignEx(placement, "", "", 1, 0, 2); }

// Stores the policy values first, because SignEx reads them from the members. A policyForm of 0
// becomes form 4 and 1 becomes form 2. Every failure gives -2. When the policy values are refused
// SignEx is not reached, so the certificate choice is not used up by it.
int32_t KZ4XAdES::SignXadesEPES(int32_t placement, const char* dsPrefix, const char* xadesPrefix,
                                uint32_t options, uint32_t policyForm, const char* policyId,
                                const char* policyAddress, const char* qualifier) try {
  if (policyForm != 0 && policyForm != 1) {
    return -2;
  }
  if (SetXadesEPESValue(policyId, policyAddress, qualifier) < 0) {
    return -2;
  }
  const uint32_t form = policyForm == 0 ? kFormImpliedPolicy : kFormExplicitPolicy;
  return SignEx(placement, dsPrefix, xadesPrefix, options, form, 2) ? 0 : -2;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SignXadesEPES", -2);
}

int32_t KZ4XAdES::Test() { return 0; }

// Works in stages that depend on each other: take over the certificate choice, check the
// arguments, build and parse the container, let the builder add the signature to that tree, cut
// the result out, then verify and store it. A failure returns false with the reason in m_error.
bool KZ4XAdES::SignEx(int32_t placementBits, const char* dsPrefixArgument,
                      const char* xadesPrefixArgument, uint32_t options, uint32_t form,
                      int32_t) try {
  // Higher bits are dropped, so 0x11 is treated as 1.
  const int32_t placement = placementBits & 0xF;

  // The certificate choice serves this call only, whatever its outcome.
  const std::string thumbprint = std::move(m_certificateSha1);
  std::vector<unsigned char> pfxData = std::move(m_pfxData);
  std::string pfxPassword = std::move(m_pfxPassword);
  // Declared after pfxPassword and therefore destroyed before it, while the string it refers to
  // still exists.
  const kz4::openssl::SecretWiper wipePassword(pfxPassword);
  const std::string pfxText = std::move(m_pfxText);
  // A string that was moved from holds an unspecified value, so the members are emptied
  // explicitly. Otherwise a later call could find remains of this choice.
  m_certificateSha1.clear();
  m_pfxData.clear();
  m_pfxPassword.clear();
  m_pfxText.clear();

  m_error.SetLastError(KZ4ER_OK, nullptr);
  LogOperation("SignEx start");
  // Must be taken before DigestEnvelopedDocument, which rewrites m_signatureDocument. It is put
  // back when the finished signature does not verify.
  const std::string documentBefore = m_signatureDocument;

  if ((placement == kEnveloped || (options & kOptionAddToDocument) != 0) &&
      m_signatureDocument.empty()) {
    return SignFailure(kNoSignatureFile, "KZ4XAdES::SignEx - no SignatureFile(0)",
                       "SignEx - no SignatureFile(0)");
  }
  // An enveloping signature needs at least one reference or one embedded object, as there is no
  // surrounding document to sign.
  if (placement == kEnveloping) {
    if (m_refKinds.empty() && m_objectTypes.empty()) {
      return SignFailure(kNoObjectToSign, "KZ4XAdES::SignEx - no ObjectToSign(1)",
                         "SignEx - no ObjectToSign(1)");
    }
    m_hasXmlDeclaration = true;
  }
  if ((form != kFormBes && form != kFormXmlDsig && form != kFormExplicitPolicy &&
       form != kFormImpliedPolicy) ||
      (options & ~kKnownOptions) != 0) {
    return SignFailure(KZ4ER_INVALID_ARGUMENT, "KZ4XAdES::SignEx - NOT_IMPLEMENTED_YET(2)",
                       "SignEx - INVALID_ARGUMENT - NOT_IMPLEMENTED_YET(2)");
  }
  // The identifier, digest and source of the policy must all be present. The qualifier is not
  // checked and may be empty.
  if (form == kFormExplicitPolicy &&
      (m_epesPolicyId.empty() || m_epesPolicyDigest.empty() || m_epesPolicySource.empty())) {
    return SignFailure(KZ4ER_INVALID_ARGUMENT, "KZ4XAdES::SignEx - NOT_IMPLEMENTED_YET(3)",
                       "SignEx - INVALID_ARGUMENT - NOT_IMPLEMENTED_YET(3)");
  }

  std::string dsPrefix;
  std::string xadesPrefix;
  // The defaults apply only when both prefixes are empty; if just one is given, the other stays
  // empty. Null counts as empty, since a std::string must not be built from a null pointer. Either
  // of the two options leaves both prefixes empty, whatever was passed.
  if ((options & (kOptionNoPrefixes | kOptionNoDeclarations)) == 0) {
    dsPrefix = dsPrefixArgument == nullptr ? "" : dsPrefixArgument;
    xadesPrefix = xadesPrefixArgument == nullptr ? "" : xadesPrefixArgument;
    if (dsPrefix.empty() && xadesPrefix.empty()) {
      dsPrefix = "ds";
      xadesPrefix = "xades";
    }
  }

  // A document that carries a signature already is refused before its digest is taken: that
  // step removes Signature elements, and the earlier signature would be lost.
  if (placement == kEnveloped && (options & kOptionAddToDocument) == 0) {
    KZ4XMLSignature reader(m_signatureDocument.c_str(), 0);
    if (reader.signatureKind >= 1) {
      return SignFailure(KZ4ER_INVALID_ARGUMENT, "KZ4XAdES::SignEx - ENVELOPED file incorrect(3)",
                         "SignEx - INVALID_ARGUMENT - ENVELOPED file incorrect(3)");
    }
  }
  // Records its own error, so nothing is added here. On success m_signatureDocument holds the
  // reserialised text, and that text goes into the container, so the digest and the signed
  // document agree.
  if (placement == kEnveloped && !DigestEnvelopedDocument(dsPrefix)) {
    return false;
  }

  // What the signature document holds already.
  int32_t earlierCount = 0;
  bool wrapEarlier = false;
  if ((options & kOptionAddToDocument) != 0) {
    KZ4XMLSignature reader(m_signatureDocument.c_str(), 0);
    if (reader.signatureKind < 1) {
      return SignFailure(KZ4ER_INVALID_ARGUMENT, "KZ4XAdES::SignEx - Signature file incorrect(4)",
                         "SignEx - INVALID_ARGUMENT - Signature file incorrect(4)");
    }
    // A document that is not yet a signature list gets a ZOLM-Signatures element around it, so
    // that the earlier signature and the new one can be siblings under one root.
    wrapEarlier = reader.inSignatureList == 0;
    const int32_t count = reader.Count();
    if (count <= 0) {
      return SignFailure(KZ4ER_INVALID_ARGUMENT, "KZ4XAdES::SignEx - Signature file incorrect(5)",
                         "SignEx - INVALID_ARGUMENT - Signature file incorrect(5)");
    }
    // A further signature would break an enveloped one: its document changes.
    for (int32_t n = 0; n < count; ++n) {
      // The first signature is not selected explicitly; the loop relies on the reader starting
      // there.
      if (n > 0) {
        reader.SelectByIndex(n);
      }
      // The number of references is not known beforehand, so the index rises until
      // GetReferenceData returns a negative value.
      for (int32_t k = 0;; ++k) {
        std::string uri;
        std::vector<unsigned char> digest;
        std::string xpath;
        std::string transform;
        if (reader.GetReferenceData(k, uri, digest, xpath, transform) < 0) {
          break;
        }
        // An empty URI refers to the whole document that contains the signature, which is the mark
        // of an enveloped one.
        if (uri.empty()) {
          return SignFailure(KZ4ER_INVALID_ARGUMENT,
                             "KZ4XAdES::SignEx - Signature file incorrect(ENVELOPED)(6)",
                             "SignEx - INVALID_ARGUMENT - Signature file incorrect(ENVELOPED)(6)");
        }
      }
    }
    earlierCount = count;
  }

  // The signed-file container.
  std::string container =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><MyZOLMSignedFile><MyObject1>";
  // The first element inside MyObject1 becomes the parent of the new signature: the existing
  // document, its list wrapper, or an empty ZOLMSignedFile placeholder when there is no document
  // to extend.
  if (placement == kEnveloped || (options & kOptionAddToDocument) != 0) {
    container += wrapEarlier ? "<ZOLM-Signatures>" : "";
    container += WithoutDeclaration(m_signatureDocument);
    container += wrapEarlier ? "</ZOLM-Signatures>" : "";
    container += "</MyObject1>";
  } else {
    container += "<ZOLMSignedFile/></MyObject1>";
  }
  // Types, contents and descriptions are parallel lists read with the same index, so they must be
  // filled together.
  for (size_t k = 0; k < m_objectTypes.size(); ++k) {
    const int32_t type = m_objectTypes[k];
    container += "<MyObject2><MyObject3 ";
    container += IsBase64Type(type) ? "Encoding=\"http://www.w3.org/2000/09/xmldsig#base64\">"
                                    : "MimeType=\"text/xml\">";
    // XML content goes in as markup and must be well-formed by itself, or the parse of the
    // container below fails. Base64 content goes in as text.
    container += IsBase64Type(type) ? ContainerText(m_objectContents[k]) : m_objectContents[k];
    const std::string& description = m_objectDescriptions[k];
    if (!description.empty()) {
      container += "</MyObject3><MyObject3>";
      container += type >= 16 ? "<Description>" : "<Description2>";
      container += ContainerText(description);
      container += type >= 16 ? "</Description>" : "</Description2>";
    }
    container += "</MyObject3></MyObject2>";
  }
  container += "</MyZOLMSignedFile>";
  // From the marking of the container on, the marks (those of the objects to sign too) serve
  // this call only: forgotten however it returns.
  const kz4::edge::ScopedCleanup forgetMarks([this] { m_canonicalMarks.clear(); });
  CanonicalStart(container, container, nullptr, 0, nullptr, nullptr);

  // The container must be well-formed; the builder then works on a copy parsed without
  // namespace processing, so that serialising its elements (named by prefix, in no namespace)
  // adds no xmlns="" to them.
  KZ4XMLObject containerObject;
  if (KZ4XMLObject().setXml(container.c_str(), true) < 0 ||
      containerObject.parseText(container.c_str(), false) < 0) {
    return SignFailure(kContainerNotValid, "KZ4XAdES::SignEx; File not valid (7).",
                       "SignEx -  File not valid (7)");
  }
  xercesc::DOMDocument* document = containerObject.getDocument();
  xercesc::DOMNode* parent = containerObject.findNode("MyZOLMSignedFile/MyObject1/.", 0);
  if (document == nullptr || parent == nullptr) {
    return SignFailure(kBuildFailed, "KZ4XAdES::SignEx; Error DOM library (8).",
                       "SignEx -  Error DOM library (8)");
  }

  KZ4XMLSign builder(dsPrefix, xadesPrefix);
  // When both options are set the second assignment wins and the mode is 2.
  if ((options & kOptionNoDeclarations) != 0) {
    builder.m_namespaceMode = 0;
  }
  if ((options & kOptionDsDeclarationOnly) != 0) {
    builder.m_namespaceMode = 2;
  }
  builder.m_commitment = m_commitmentType;
  // The builder keeps a pointer to the member. It is declared after forgetMarks and so is
  // destroyed before the marks are cleared.
  builder.m_marks = &m_canonicalMarks;
  // The builder changes the tree of containerObject itself, which is why the result can later be
  // read back from that object.
  builder.setDoc(document);
  builder.setParent(parent);

  auto buildFailure = [&](uint32_t code, const std::string& errorText, const std::string& logText) {
    return SignFailure(code, errorText.c_str(), logText.c_str());
  };
  if (builder.CreateSignature(nullptr, options & kOptionBuilderBits) < 0) {
    return buildFailure(kBuildFailed, "KZ4XAdES::SignEx; File not valid (9).",
                        "SignEx -  File not valid (9)");
  }
  // Only entries of kind 0 become references here. The digests are stored as bytes and handed over
  // as base64 text.
  for (size_t k = 0; k < m_refKinds.size(); ++k) {
    if (m_refKinds[k] != 0) {
      continue;
    }
    if (builder.AddReference(nullptr, "", m_refNames[k], BytesToBase64Text(m_refDigests[k]),
                             m_refDigestTypes[k], 0, nullptr) < 0) {
      return buildFailure(kReferenceFailed,
                          "KZ4XAdES::SignEx; Error AddReference(10); " + m_refNames[k],
                          "SignEx - Error AddReference(10); " + m_refNames[k]);
    }
  }
  // Plain XML-DSig has no qualifying properties, so that form skips the step.
  if (form != kFormXmlDsig && builder.MakeQualifyingProperties(
                                  nullptr, static_cast<int32_t>(form), m_epesPolicyId,
                                  m_epesPolicyDigest, m_epesPolicySource, m_epesQualifier) < 0) {
    return buildFailure(kBuildFailed, "KZ4XAdES::SignEx; Error MakeXades(11).",
                        "SignEx -  Error MakeXades(11)");
  }
  if (!m_objectTypes.empty() &&
      builder.MakeObject(static_cast<int32_t>(m_objectTypes.size())) < 0) {
    return buildFailure(kBuildFailed, "KZ4XAdES::SignEx; Error MakeObject(12).",
                        "SignEx -  Error MakeObject(12)");
  }
  // This reference covers the document itself. It has no name, uses the digest that
  // DigestEnvelopedDocument left in the members, and passes 1 where the named references pass 0.
  if (placement == kEnveloped && builder.AddReference(nullptr, "", "", m_envelopedDigest,
                                                      m_envelopedDigestType, 1, nullptr) < 0) {
    return buildFailure(kReferenceFailed, "KZ4XAdES::SignEx; Error AddReference(13).",
                        "SignEx -  Error AddReference(13)");
  }

  int32_t signResult = 0;
  // A thumbprint takes precedence over PFX data, and SelectCertificate is used when neither was
  // set. No separate signing call follows, so the signature must be complete when the chosen call
  // returns.
  if (!thumbprint.empty()) {
    signResult = builder.SelectCertificateBySha1(thumbprint);
  } else if (!pfxData.empty()) {
    signResult = builder.SelectCertificatePfx(pfxData.data(), pfxData.size(), pfxPassword, pfxText);
  } else {
    signResult = builder.SelectCertificate();
  }
  if (signResult < 0) {
    m_error.SetLastError(kSignFailed,
                         builder.m_errorText.empty() ? nullptr : builder.m_errorText.c_str());
    LogOperation("SignEx -  Error 27");
    return false;
  }

  // The result: the new Signature alone, or the first element of MyObject1 with it inside.
  std::string text;
  if (placement == kEnveloping && (options & kOptionAddToDocument) == 0) {
    text = containerObject.getElement("MyZOLMSignedFile/MyObject1/ZOLMSignedFile/.", 0);
  } else {
    text = containerObject.getElement("MyZOLMSignedFile/MyObject1", 0);
    // Removes the MyObject1 tags: the start tag has 11 characters and the end tag 12, together 23.
    // From "<MyObject1><a/></MyObject1>", 27 characters long, the 4 characters "<a/>" remain. This
    // holds only while the start tag is written without attributes.
    if (text.size() > 23) {
      text = text.substr(11, text.size() - 23);
    }
  }
  // The text was cut out at element level and so has no document type declaration; the saved one
  // is put in front again.
  if (!m_doctype.empty()) {
    text.insert(0, m_doctype);
  }
  Reserialise(text, true, true, false, true, false, m_signatureDocument);

  // Exactly one signature must have been added: a document that held 2 must now hold 3. On a
  // mismatch the result is dropped, so that it cannot be taken for a signed document.
  if (placement == kWrapped) {
    int32_t count = 0;
    if (!GetNumberOfSignatures(&count) || count != earlierCount + 1) {
      m_signatureDocument.clear();
      return SignFailure(kCheckFailed, "KZ4XAdES::SignEx - Signature file incorrect(14)",
                         "SignEx -  Error Signature file incorrect(14)");
    }
  }
  // Turns back the marks that CanonicalStart put into the container. This has to happen before the
  // verification below, which must see the final text.
  CanonicalEnd(m_signatureDocument, m_signatureDocument, 1, nullptr, nullptr);
  // For an enveloped signature this replaces the document text that DigestEnvelopedDocument stored
  // in the same member.
  m_envelopedText = builder.m_signedInfoText;

  // Placed under a root element with a default namespace, the new Signature was given an
  // empty default declaration that it does not need.
  const std::string emptyDeclaration = "<" + builder.m_dsPrefix + "Signature xmlns=\"\"";
  const size_t declared = m_signatureDocument.rfind(emptyDeclaration);
  if (declared != std::string::npos) {
    // Position of the blank after the element name: one for the bracket, the prefix, and 9 for
    // "Signature". The builder's prefix includes its colon, so "ds:" gives 1 + 3 + 9 = 13. The 9
    // characters erased are that blank and the empty xmlns declaration.
    const size_t blank = declared + 1 + builder.m_dsPrefix.size() + 9;
    m_signatureDocument.erase(blank, 9);
  }

  // A signature that does not verify is never handed out.
  if (!VerifySignature(earlierCount, nullptr)) {
    m_signatureDocument = documentBefore;
    return SignFailure(kCheckFailed, "Verify error", "SignEx -  Verify error");
  }

  // Set once an adjusted enveloped document has been verified again; otherwise the general store
  // at the end still has to run.
  bool done = false;
  if (placement == kEnveloped) {
    // The caller's document had no XML declaration, so the one now in front is removed. The text
    // has changed, hence the second verification.
    if (!m_hasXmlDeclaration && !m_signatureDocument.empty()) {
      const size_t first = m_signatureDocument.find('<');
      if (first != std::string::npos && m_signatureDocument.compare(first, 5, "<?xml") == 0) {
        const size_t next = m_signatureDocument.find('<', first + 1);
        m_signatureDocument =
            next == std::string::npos ? std::string() : m_signatureDocument.substr(next);
        done = VerifySignature(earlierCount, nullptr);
      }
    }
    // Puts back the empty xmlns declarations noted for the original document, then stores and
    // verifies that version. If it fails, both lists are emptied and the general store below runs.
    if (!m_emptyXmlnsElements.empty()) {
      std::string restored;
      CanonicalXmlns(m_signatureDocument, restored);
      SetSignatureFile2(1, restored.c_str());
      done = VerifySignature(earlierCount, nullptr);
      if (!done) {
        m_elementNames.clear();
        m_emptyXmlnsElements.clear();
      }
    }
  }
  if (!done) {
    // SetSignatureFile2 gets a separate copy, so its argument does not point into the member that
    // it may replace.
    const std::string copy = m_signatureDocument;
    SetSignatureFile2(1, copy.c_str());
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  LogOperation("SignEx -  OK");
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SignEx", false);
}

// Prepares the document for an enveloped signature: removes Signature elements, reserialises the
// rest, stores that as the document to sign and takes its digest. SignEx must call this before it
// builds the container, since it later needs both the rewritten document and the digest members.
bool KZ4XAdES::DigestEnvelopedDocument(const std::string& dsPrefix) {
  // The work is done on a copy, so m_signatureDocument stays as it was until both parses and the
  // reserialisation have succeeded.
  std::string marked = m_signatureDocument;
  std::string doctype;
  CanonicalStart(marked, marked, &doctype, 0, nullptr, nullptr);
  KZ4XMLObject first;
  if (first.setXml(marked.c_str(), true) < 0) {
    return SignFailure(kEnvelopedDigestFailed, "", nullptr);
  }
  // The prefix is part of the name searched for: "ds" gives "./ds:Signature". The loop asks for
  // index 0 each time, because a removal moves the next match to the front.
  const std::string path = dsPrefix.empty() ? "./Signature" : "./" + dsPrefix + ":Signature";
  // 0 while a Signature was removed; 1 once none is left (or -1 when one cannot be).
  while (first.delElement(path.c_str(), 0) == 0) {
  }
  std::string text = first.getXml();
  KZ4XMLObject second;
  if (second.setXml(text.c_str(), true) < 0) {
    return SignFailure(kEnvelopedDigestFailed, "KZ4XAdES::SignEx error file parse(1)", nullptr);
  }
  // The document keeps its namespace declarations where they stand: the digest is the
  // Canonical XML of the document as it is stored and signed.
  if (Reserialise(second.getXml(), false, true, false, true, true, text) < 0) {
    return SignFailure(kEnvelopedDigestFailed, "KZ4XAdES::SignEx error file parse(2)", nullptr);
  }
  // Stored before the declaration is stripped: the document keeps its XML declaration, while
  // Canonical XML, over which the digest is taken, has none.
  m_signatureDocument = text;
  StripXmlDeclaration(text);
  // Without comments, as a same-document reference sees the document; processing
  // instructions stay, as Canonical XML keeps them.
  CanonicalEnd(text, text, 2, nullptr, nullptr);
  m_envelopedText = text;
  std::string errorText;
  // Read once and used both for the computation and for the stored type, so the reference names
  // the algorithm that really produced the digest.
  const int32_t digestType = GetReferenceDigestType();
  std::vector<unsigned char> digest = ComputeDigestEx(
      reinterpret_cast<const unsigned char*>(text.data()), text.size(), errorText, digestType);
  if (!errorText.empty() || digest.empty()) {
    return SignFailure(kEnvelopedDigestFailed, errorText.c_str(), nullptr);
  }
  // Kept as base64 because AddReference takes digests as text.
  m_envelopedDigest = BytesToBase64Text(std::move(digest));
  m_envelopedDigestType = digestType;
  return true;
}
