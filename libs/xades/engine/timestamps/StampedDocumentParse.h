// The signature document parsed for the readers and checks of its stored time stamps, with its
// selected signature. The engine object keeps it while its stored text stays the same, so that a
// caller walking many archive stamps one index at a time has the document parsed, the stamps
// found and what each stamp covers digested once for the whole walk, not once per stamp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KZ4XMLObject.h"
#include "TimeStampSteps.h"

namespace kz4::xades::timestamp {

class ArchiveInputDigests;
class ArchiveTokenIndex;

class StampedDocumentParse {
 public:
  // Parses text (with the clean-up retry); Parsed() tells whether that gave a document.
  explicit StampedDocumentParse(std::string text);
  ~StampedDocumentParse();
  StampedDocumentParse(const StampedDocumentParse&) = delete;
  StampedDocumentParse& operator=(const StampedDocumentParse&) = delete;

  bool Parsed() const { return m_parsed; }
  // Whether it was made from exactly this text (compared byte for byte).
  bool Holds(std::string_view text) const { return text == m_text; }
  xercesc::DOMNode* Document() const { return m_document.getDoc(); }

  // The selected signature, set by the engine once it has chosen it: its prefixes and its
  // Signature, QualifyingProperties and SignedProperties elements.
  std::string dsPrefix;
  std::string xadesPrefix;
  std::vector<xercesc::DOMNode*> nodes;

  // The archive stamps' tokens below the selected QualifyingProperties (nodes[1]).
  const ArchiveTokenIndex& ArchiveTokens();
  // KZ4XMLSignature::QualifyingPropertiesCovered of the selected signature.
  bool QualifyingPropertiesCovered();
  // The digests of the archive stamps' inputs over the selected signature and its sole
  // UnsignedSignatureProperties (TimeStampSteps' SoleUnsignedSignatureProperties), with the
  // signed files' octets from outside. Made on the first call: the engine drops the parse when
  // the files it was given change.
  ArchiveInputDigests& ArchiveDigests(const OutsideReferenceContent& outside);

 private:
  std::string m_text;
  KZ4XMLObject m_document;
  bool m_parsed = false;
  std::unique_ptr<ArchiveTokenIndex> m_archiveTokens;
  std::optional<bool> m_qualifyingPropertiesCovered;
  std::unique_ptr<ArchiveInputDigests> m_archiveDigests;
};

// The documents StampedDocumentParse parsed on this thread so far (EngineQueryWork.h).
uint64_t StampedDocumentsParsed();

}  // namespace kz4::xades::timestamp
