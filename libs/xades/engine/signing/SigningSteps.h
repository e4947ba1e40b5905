// The named steps of making one signature. Each step takes what it needs as values, spans and
// the builder it drives, and answers a typed result; none touches an error record. The signing
// member runs them in order and turns a failed step into its code and texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/CanonicalMark.h"

class KZ4XMLObject;
class KZ4XMLSign;
class KeptSigningKey;
struct OpenedPfx;

namespace kz4::xades::signing {

// placement (low four bits of the member's argument): where the new signature goes.
inline constexpr int32_t kEnveloping = 0;
inline constexpr int32_t kEnveloped = 1;
inline constexpr int32_t kWrapped = 4;

// form: what kind of signature is made.
inline constexpr uint32_t kFormBes = 0;
inline constexpr uint32_t kFormXmlDsig = 1;
inline constexpr uint32_t kFormExplicitPolicy = 2;  // EPES with the stored policy
inline constexpr uint32_t kFormImpliedPolicy = 4;   // EPES with an implied policy

// What a signing call asks for.
struct SignRequest {
  int32_t placement = kEnveloping;
  uint32_t options = 0;
  uint32_t form = 0;

  bool AddsToDocument() const;  // option 4: add to the loaded signature document
  bool IsXmlDsigOnly() const;   // form 1: no qualifying properties
};

// Every way a signing step fails; the signing member gives each its code and texts.
enum class SignFailureKind {
  kNoSignatureFile,           // enveloped or added, but no signature document is loaded
  kNoObjectToSign,            // enveloping, and nothing to sign
  kUnknownFormOrOption,       // a form or option bit the member does not know
  kNoStoredPolicy,            // explicit policy, but none is stored
  kEnvelopedSigned,           // the document to envelop is signed already
  kEnvelopedDigestFailed,     // the digest of the document to envelop was not taken (detail: why)
  kNoEarlierSignature,        // adding, but the document holds no signature
  kNoEarlierCount,            // adding, but its signatures cannot be counted
  kEarlierEnveloped,          // adding, but an earlier signature is enveloped
  kContainerNotValid,         // the container does not parse
  kNoContainerNode,           // the parsed container lacks its document or parent
  kCreateFailed,              // the Signature skeleton was not made
  kReferenceFailed,           // a reference to a referenced object was not added (detail: its name)
  kPropertiesFailed,          // the qualifying properties were not made
  kObjectsFailed,             // the embedded objects were not made
  kEnvelopedReferenceFailed,  // the enveloped reference was not added
  kCountWrong,                // the wrapped document does not hold exactly one more signature
  kNotVerified,               // the new signature does not verify
};

struct SignFailure {
  SignFailureKind kind;
  std::string detail;  // appended to both texts when not empty
};

// The code, error text and log text (null: not logged) of a failure kind.
struct SignFailureText {
  uint32_t code;
  const char* errorText;
  const char* logText;
};
const SignFailureText& TextOf(SignFailureKind kind);

// The certificate choice of one call, taken out of the object: it serves this call only, whatever
// its outcome. The password is wiped when the choice goes.
class CertificateChoice final {
 public:
  // Takes the inputs out of the object that set them (the PFX bytes with the opened PFX, when
  // they were opened with their password), so that they serve one signature only. The object's
  // kept key, when given, outlives the choice: the same key chosen again is not decoded again.
  CertificateChoice(std::string& thumbprint, std::vector<unsigned char>& pfxData,
                    std::string& pfxPassword, std::string& pfxText,
                    std::shared_ptr<OpenedPfx>& pfxOpened, KeptSigningKey* keptKey = nullptr);
  ~CertificateChoice();
  CertificateChoice(const CertificateChoice&) = delete;
  CertificateChoice& operator=(const CertificateChoice&) = delete;

  // Selects the chosen certificate (by thumbprint, from the PFX, else through the chooser), which
  // also signs: the builder's result, negative with its error text on failure.
  int32_t SelectAndSign(KZ4XMLSign& builder);

 private:
  std::string m_thumbprint;
  std::vector<unsigned char> m_pfxData;
  std::string m_pfxPassword;
  std::string m_pfxText;
  std::shared_ptr<OpenedPfx> m_pfxOpened;
  KeptSigningKey* m_keptKey;
};

// The request's own faults that need no document: first the inputs it needs, ...
std::optional<SignFailureKind> CheckInputs(const SignRequest& request, bool hasSignatureDocument,
                                           bool hasObjectsToSign);
// ... then its form and options.
std::optional<SignFailureKind> CheckForm(const SignRequest& request, bool hasStoredPolicy);

// The prefixes the signature is written with.
struct Prefixes {
  std::string ds;
  std::string xades;
};
Prefixes ChoosePrefixes(uint32_t options, const char* dsPrefix, const char* xadesPrefix);

// Whether the document holds a signature the engine can work with.
bool HoldsSignature(const std::string& document);

// What the signature document holds already when a signature is added to it.
struct EarlierSignatures {
  int32_t count = 0;
  bool wrap = false;  // they stand alone and are wrapped in a list with the new one
};
// Refused when the document holds none or an enveloped one (a further signature would change
// its document).
std::optional<SignFailureKind> ReadEarlierSignatures(const std::string& document,
                                                     EarlierSignatures& out);

// The embedded objects to sign: type codes, contents and descriptions, position by position.
struct EmbeddedObjects {
  std::span<const int32_t> types;
  std::span<const std::string> contents;
  std::span<const std::string> descriptions;
};
// The signed-file container the builder works in: the loaded document (enveloped or added to)
// or an empty place for the signature, then one element per embedded object.
std::string BuildContainer(const SignRequest& request, bool wrapEarlier,
                           const std::string& signatureDocument, const EmbeddedObjects& objects);

// Parses the (marked) container into containerObject and sets the builder to work in it.
std::optional<SignFailureKind> PrepareBuilder(const std::string& container,
                                              KZ4XMLObject& containerObject, KZ4XMLSign& builder,
                                              uint32_t options, int32_t commitment,
                                              std::vector<CanonicalMark>* marks);

// The referenced objects to sign, position by position (kind 0: a document outside).
struct ReferencedObjects {
  std::span<const int32_t> kinds;
  std::span<const std::string> names;
  std::span<const std::vector<unsigned char>> digests;
  std::span<const int32_t> digestTypes;
};
// The stored policy of an explicit-policy signature.
struct PolicyTexts {
  const std::string& id;
  const std::string& digest;
  const std::string& source;
  const std::string& qualifier;
};
// The enveloped reference's digest (base64) and type.
struct EnvelopedDigest {
  const std::string& value;
  int32_t type;
};
// Builds the unsigned signature: the skeleton, a reference per outside document, the qualifying
// properties, the embedded objects and the enveloped reference.
std::optional<SignFailure> BuildSignature(KZ4XMLSign& builder, const SignRequest& request,
                                          const ReferencedObjects& references,
                                          const PolicyTexts& policy, size_t embeddedCount,
                                          const EnvelopedDigest& enveloped);

// The signed text cut out of the container: the new Signature alone, or the first element of the
// loaded document with it inside, after the document type declaration when there is one.
std::string SignedText(KZ4XMLObject& containerObject, const SignRequest& request,
                       const std::string& doctype);

// What storing and checking a signing needs once the signature is made. It holds no node of the
// container tree: that tree and the builder working in it end before the check parses the signed
// text again.
struct SignedOutcome {
  std::string text;            // SignedText
  std::string signedInfoText;  // the canonical SignedInfo exactly as signed
  std::string dsPrefix;        // the builder's ds prefix, with its colon, or empty
};

// The enveloped reference's digest of the digested text by the algorithm type given: its base64
// text into value. The error text when it cannot be taken.
std::optional<std::string> DigestEnvelopedText(std::string_view text, int32_t type,
                                               std::string& value);

// Placed under a root element with a default namespace, the new Signature was given an empty
// default declaration that it does not need: it goes.
void DropEmptyDefaultDeclaration(std::string& document, const std::string& dsPrefixWithColon);

}  // namespace kz4::xades::signing
