// The signature document parsed once for its time stamps: see StampedDocumentParse.h.
#include "StampedDocumentParse.h"

#include "ArchiveInputDigests.h"
#include "ArchiveTokenIndex.h"
#include "TimeStampSteps.h"
#include "document/EngineQueryWork.h"
#include "document/KZ4XMLSignature.h"

namespace kz4::xades::timestamp {

namespace {
// One count per thread, so it needs no lock and parses on other threads do not show in it.
thread_local uint64_t t_documentsParsed = 0;
}  // namespace

uint64_t StampedDocumentsParsed() { return t_documentsParsed; }

StampedDocumentParse::StampedDocumentParse(std::string text) : m_text(std::move(text)) {
  // Counted before the outcome is known: an empty or unparsable text counts too.
  ++t_documentsParsed;
  m_parsed = !m_text.empty() && m_document.setXml(m_text.c_str(), true) >= 0 &&
             m_document.getDoc() != nullptr;
}

// Defined here, where ArchiveTokenIndex and ArchiveInputDigests are complete types; the header
// only declares them, and unique_ptr cannot delete an incomplete type.
StampedDocumentParse::~StampedDocumentParse() = default;

const ArchiveTokenIndex& StampedDocumentParse::ArchiveTokens() {
  if (!m_archiveTokens) {
    // The index is built once from nodes as they are now, so the selection must be set before the
    // first call; a later change to nodes would not reach it.
    m_archiveTokens = std::make_unique<ArchiveTokenIndex>(nodes.size() > 1 ? nodes[1] : nullptr);
  }
  return *m_archiveTokens;
}

bool StampedDocumentParse::QualifyingPropertiesCovered() {
  // The optional separates "not asked yet" from a stored false, so a negative answer is not worked
  // out again.
  if (!m_qualifyingPropertiesCovered) {
    m_qualifyingPropertiesCovered =
        KZ4XMLSignature::QualifyingPropertiesCovered(nodes.empty() ? nullptr : nodes[0], dsPrefix);
  }
  return *m_qualifyingPropertiesCovered;
}

ArchiveInputDigests& StampedDocumentParse::ArchiveDigests(const OutsideReferenceContent& outside) {
  // A later call gets the same object whatever outside it passes.
  if (!m_archiveDigests) {
    xercesc::DOMNode* qualifying = nodes.size() > 1 ? nodes[1] : nullptr;
    m_archiveDigests = std::make_unique<ArchiveInputDigests>(
        nodes.empty() ? nullptr : nodes[0], qualifying,
        SoleUnsignedSignatureProperties(qualifying), outside);
  }
  return *m_archiveDigests;
}

}  // namespace kz4::xades::timestamp

namespace kz4::xades {

// Declared with the engine's other work counts (document/EngineQueryWork.h).
uint64_t StampedDocumentsParsed() { return timestamp::StampedDocumentsParsed(); }

}  // namespace kz4::xades
