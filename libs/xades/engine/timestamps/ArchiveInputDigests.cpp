// The archive time stamps' input digests kept as a walk over the stamps goes: see
// ArchiveInputDigests.h.
#include "ArchiveInputDigests.h"

#include <algorithm>
#include <utility>
#include <xercesc/dom/DOMNode.hpp>

namespace kz4::xades::timestamp {

namespace {

using xercesc::DOMNode;

bool Digest(EVP_MD_CTX* state, const std::string& text) {
  return EVP_DigestUpdate(state, text.data(), text.size()) == 1;
}

}  // namespace

ArchiveInputDigests::ArchiveInputDigests(DOMNode* signature, const DOMNode* qualifyingProperties,
                                         const DOMNode* unsignedSignatureProperties,
                                         OutsideReferenceContent outside)
    : m_signature(signature),
      m_qualifyingProperties(qualifyingProperties),
      m_properties(unsignedSignatureProperties),
      m_outside(std::move(outside)) {}

// Finds or makes the walk for the stamp's canonicalisation and imprint hash, brings it up to the
// stamp, then finishes a copy of its digest with the tail.
std::optional<bool> ArchiveInputDigests::ImprintJudged(const DOMNode* archive,
                                                       const VerifiedToken& token) {
  const EVP_MD* hash = ImprintHashOf(token);
  if (hash == nullptr || archive == nullptr) {
    return std::nullopt;
  }
  if (archive->getParentNode() != m_properties) {
    // Not one of the properties walked here: its input made whole.
    const std::optional<std::string> input = ArchiveTimeStampInput(
        m_signature, m_qualifyingProperties, archive->getParentNode(), archive, m_outside);
    return input ? std::optional<bool>(ImprintMatchesOneOf(token, {*input})) : std::nullopt;
  }
  Walk& walk = WalkFor(ArchiveCanonicalisationOf(archive), hash);
  if (!walk.frame || !AdvanceTo(walk, archive)) {
    return std::nullopt;
  }
  const kz4::openssl::EvpMdCtxPtr input(EVP_MD_CTX_new());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Finalising ends a digest state, so the tail goes into a copy and the walk's own state can
  // still take the properties before a later stamp.
  if (!input || EVP_MD_CTX_copy_ex(input.get(), walk.state.get()) != 1 ||
      !Digest(input.get(), walk.frame->tail) ||
      EVP_DigestFinal_ex(input.get(), digest, &length) != 1) {
    return std::nullopt;
  }
  // The four-iterator form compares lengths too, so an imprint shorter or longer than the digest
  // does not match.
  return std::equal(token.imprint.begin(), token.imprint.end(), digest, digest + length);
}

// The reference returned holds only until the next call, which may grow m_walks and move its
// elements.
ArchiveInputDigests::Walk& ArchiveInputDigests::WalkFor(const ArchiveCanonicalisation& method,
                                                        const EVP_MD* hash) {
  for (Walk& walk : m_walks) {
    if (walk.method == method && walk.hash == hash) {
      return walk;
    }
  }
  Walk& walk = m_walks.emplace_back();
  walk.method = method;
  walk.hash = hash;
  walk.frame = ArchiveInputFrameOf(m_signature, m_qualifyingProperties, method, m_outside);
  walk.state.reset(EVP_MD_CTX_new());
  // A walk that could not be set up stays in the list without a frame, so later stamps with the
  // same method and hash are turned down without building it again.
  if (walk.frame && (!walk.state || !Restart(walk))) {
    walk.frame.reset();
  }
  return walk;
}

bool ArchiveInputDigests::Restart(Walk& walk) const {
  walk.next = m_properties->getFirstChild();
  return EVP_DigestInit_ex(walk.state.get(), walk.hash, nullptr) == 1 &&
         Digest(walk.state.get(), walk.frame->head);
}

bool ArchiveInputDigests::AdvanceTo(Walk& walk, const DOMNode* archive) const {
  // A stamp behind the walk's place is reached again from the head.
  const DOMNode* ahead = walk.next;
  // With children A, S1, B, S2, asking for S1 digests A, and S2 then adds S1 and B. Asking for S1
  // again finds it nowhere ahead of S2, so the walk restarts and digests A anew.
  while (ahead != nullptr && ahead != archive) {
    ahead = ahead->getNextSibling();
  }
  if (ahead == nullptr && !Restart(walk)) {
    walk.frame.reset();
    return false;
  }
  // Ends because ImprintJudged lets through only children of m_properties. The stamp itself is
  // left undigested, as the next property due for a later stamp.
  for (; walk.next != archive; walk.next = walk.next->getNextSibling()) {
    if (walk.next->getNodeType() != DOMNode::ELEMENT_NODE) {
      continue;
    }
    const std::optional<std::string> text = walk.method.Apply(walk.next);
    if (!text) {
      return false;
    }
    if (!Digest(walk.state.get(), *text)) {
      // After a failed update the state can't be relied on; without its frame the walk is not used
      // again.
      walk.frame.reset();
      return false;
    }
  }
  return true;
}

}  // namespace kz4::xades::timestamp
