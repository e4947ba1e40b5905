// The digests of the archive time stamps' inputs of one signature in a parsed document that stays
// unchanged, made as a walk over its stamps goes. Stamp k's input holds every unsigned property
// before it, so digesting each input anew costs the sum of all the prefixes; here the parts
// before and after the unsigned properties are canonicalised once, each property is
// canonicalised and digested once, and the digest state is kept from one stamp to the next.
#pragma once

#include <optional>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "OpenSslOwned.h"
#include "TimeStampSteps.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace kz4::xades::timestamp {

class ArchiveInputDigests {
 public:
  // The nodes live as long as this object; nothing below them may change meanwhile.
  // outside gives the signed files' octets (ArchiveTimeStampInput).
  ArchiveInputDigests(xercesc::DOMNode* signature, const xercesc::DOMNode* qualifyingProperties,
                      const xercesc::DOMNode* unsignedSignatureProperties,
                      OutsideReferenceContent outside);

  // Whether the token's imprint is the digest of ArchiveTimeStampInput(signature,
  // qualifyingProperties, unsignedSignatureProperties, archive): false too when that input
  // cannot be made or the imprint's hash is not one the engine checks. Asking for the stamps in
  // document order costs each property's canonical text once; a stamp before the last one
  // asked for starts the digest again from the head.
  bool ImprintMatches(const xercesc::DOMNode* archive, const VerifiedToken& token) {
    return ImprintJudged(archive, token).value_or(false);
  }
  // The same with the cases told apart: nothing when the input cannot be made here (a signed
  // file not at hand, a part that cannot be processed) or the imprint's hash is not one the
  // engine checks, so that the stamp is not judged; else whether the imprint matches.
  std::optional<bool> ImprintJudged(const xercesc::DOMNode* archive, const VerifiedToken& token);

 private:
  // One digest in progress: the head and the properties before next, by one canonicalisation
  // and one hash.
  struct Walk {
    ArchiveCanonicalisation method;
    const EVP_MD* hash = nullptr;
    std::optional<ArchiveInputFrame> frame;
    kz4::openssl::EvpMdCtxPtr state;
    const xercesc::DOMNode* next = nullptr;
  };

  Walk& WalkFor(const ArchiveCanonicalisation& method, const EVP_MD* hash);
  // Puts the walk back at the first property, its state holding the head alone.
  bool Restart(Walk& walk) const;
  // Digests the properties from the walk's place up to archive; false when one cannot be
  // canonicalised (the walk stays in front of it).
  bool AdvanceTo(Walk& walk, const xercesc::DOMNode* archive) const;

  xercesc::DOMNode* m_signature;
  const xercesc::DOMNode* m_qualifyingProperties;
  const xercesc::DOMNode* m_properties;
  OutsideReferenceContent m_outside;
  std::vector<Walk> m_walks;
};

}  // namespace kz4::xades::timestamp
