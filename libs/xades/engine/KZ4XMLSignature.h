// The engine's reader of one signature in a signature document: it parses the document, selects
// one Signature element by position or by Id, tells an XML-DSig signature from a XAdES one,
// and reads the references of the one selected. An engine member makes one on its stack for one
// operation; every node it hands out dies with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "CanonicalMark.h"
#include "KZ4XAdESExport.h"
#include "asn1/KZ4XMLObject.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMNode;
XERCES_CPP_NAMESPACE_END

// Kinds of a Signature element (signatureKind, IdentifySignature).
inline constexpr int32_t kSignatureKindNone = -1;
inline constexpr int32_t kSignatureKindXmlDsig = 1;
inline constexpr int32_t kSignatureKindXades = 2;

// Results of GetReferenceData.
inline constexpr int32_t kReferenceOther = 0;
inline constexpr int32_t kReferenceSignedProperties = 1;
inline constexpr int32_t kReferenceNoSignature = -1;
inline constexpr int32_t kReferenceNotFound = -2;
inline constexpr int32_t kReferenceNoDigest = -3;
inline constexpr int32_t kReferenceDigestLength = -4;
inline constexpr int32_t kReferenceNoAttributes = -5;
inline constexpr int32_t kReferenceNoUri = -6;
// The "#" Id of the reference names more than one element of the document.
inline constexpr int32_t kReferenceIdRepeated = -7;

// Results of ReadReference.
inline constexpr int32_t kReadNoSignature = -1;
inline constexpr int32_t kReadBadUri = -2;
inline constexpr int32_t kReadIdNotFound = -3;
// The Id names more than one element of the document.
inline constexpr int32_t kReadIdRepeated = -4;
inline constexpr int32_t kReadEmptyText = -12;
inline constexpr int32_t kReadNoParent = -21;

// Why a reference whose Id occurs more than once is refused, for the engine's error texts.
inline constexpr char kRepeatedIdText[] =
    "the referenced Id occurs more than once in the document (signature wrapping refused)";

// Exported only so that the engine's tests can drive it; no program outside the library uses it.
class KZ4XADES_API KZ4XMLSignature {
 public:
  // Parses documentText (with the clean-up retry) and selects the signature at position (a
  // negative position counts as 0). On failure signatureKind is -1 and there is no document.
  KZ4XMLSignature(const char* documentText, int32_t position);
  ~KZ4XMLSignature();
  KZ4XMLSignature(const KZ4XMLSignature&) = delete;
  KZ4XMLSignature& operator=(const KZ4XMLSignature&) = delete;

  // --- selection (KZ4XMLSignature.cpp) ---
  // The signatures beside the selected one (1 when the document element is the signature); -1
  // without a selection, -3 when its parent is not an element.
  int32_t Count();
  // Selects the signature at position; signatureKind tells whether one was found (on failure the
  // node and prefixes stay as they were).
  void SelectByIndex(int32_t position);
  // Selects the signature carrying the Id anywhere in the document: 0, or -1 (node and prefixes
  // unchanged, signatureKind -1).
  int32_t SelectById(const char* id);
  xercesc::DOMDocument* GetDocument() const;
  xercesc::DOMNode* GetSignatureNode() const;
  std::string GetDsPrefix() const;
  std::string GetXadesPrefix() const;
  // Finds the signature at the wanted position: 0, -1 no document, -2 no such signature. On 0 the
  // outputs are set (the XAdES prefix only for a XAdES signature), and *qualifyingProperties,
  // when given, is the QualifyingProperties of the signature's last Object holding one.
  int32_t Locate(std::string& dsPrefixOut, std::string& xadesPrefixOut,
                 xercesc::DOMNode*& signatureOut, xercesc::DOMNode** qualifyingPropertiesOut);

  // --- recognition (KZ4XMLSignatureIdentify.cpp) ---
  // The kind of candidate (-1, 1 or 2) judged by the elements a signature needs; the outputs,
  // when given, receive its ds prefix (kinds 1 and 2) and XAdES prefix (kind 2), without colon.
  static int32_t IdentifySignature(const xercesc::DOMNode* candidate, std::string* dsPrefixOut,
                                   std::string* xadesPrefixOut);

  // --- references (KZ4XMLSignatureReferences.cpp) ---
  // Reads Reference `position` of the selected signature's SignedInfo (kReference* codes). The
  // XPath and transform outputs are set from -3 on, the digest from -4 on, the URI on 0 and 1.
  int32_t GetReferenceData(int32_t position, std::string& uriOut,
                           std::vector<unsigned char>& digestOut, std::string& xpathOut,
                           std::string& transformOut);
  // The canonical text that a same-document reference points to (kRead* codes): for an empty
  // URI the document without the Signature element, which leaves the document for good; for "#"
  // and an Id below the Signature that element with the declarations in scope, an Object's
  // content only. textOut is written on 0 and kReadEmptyText only.
  int32_t ReadReference(const char* uri, std::string& textOut);

  // Read and written by the engine's members directly.
  int32_t signatureKind = kSignatureKindNone;
  int32_t inSignatureList = 0;  // 1: the signature was found among the document element's children
  std::vector<CanonicalMark>* replacementList = nullptr;  // borrowed, never freed here

 private:
  std::string dsPrefix;
  std::string xadesPrefix;
  xercesc::DOMDocument* document = nullptr;   // owned by xmlObject
  xercesc::DOMNode* signatureNode = nullptr;  // owned by the document
  KZ4XMLObject xmlObject;
  int32_t wantedIndex = 0;
};
