// The archive time stamps' tokens by index: see ArchiveTokenIndex.h.
#include "ArchiveTokenIndex.h"

#include <algorithm>

#include "document/KZ4XMLSignatureChecks.h"
#include "XmlUris.h"

namespace kz4::xades::timestamp {

ArchiveTokenIndex::ArchiveTokenIndex(xercesc::DOMNode* qualifyingProperties) {
  size_t tokens = 0;
  // Counted over the archive time stamps of the 1.3.2 namespace only: a 1.4.1 one is another
  // stamp.
  for (xercesc::DOMNode* container :
       ElementsAlong(qualifyingProperties, kz4::uri::kXades132,
                     {"UnsignedProperties", "UnsignedSignatureProperties", "ArchiveTimeStamp"})) {
    m_containers.push_back(
        ElementsAlong(container, kz4::uri::kXades132, {"EncapsulatedTimeStamp"}));
    m_firstIndex.push_back(tokens);
    tokens += m_containers.back().size();
  }
}

std::vector<xercesc::DOMNode*> ArchiveTokenIndex::At(int32_t index) const {
  if (index < 0) {
    return {};
  }
  const size_t wanted = static_cast<size_t>(index);
  // The last container whose first token is not after the one wanted: containers without a
  // token share their successor's first index and stand before it.
  const auto after = std::upper_bound(m_firstIndex.begin(), m_firstIndex.end(), wanted);
  if (after == m_firstIndex.begin()) {
    return {};
  }
  const size_t container = static_cast<size_t>(after - m_firstIndex.begin()) - 1;
  std::vector<xercesc::DOMNode*> tokens = m_containers[container];
  const size_t at = wanted - m_firstIndex[container];
  if (at >= tokens.size()) {
    return {};
  }
  // The selected token first (the one read), then its neighbours, which count too.
  std::rotate(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(at),
              tokens.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  return tokens;
}

std::vector<int32_t> ArchiveTokenIndex::FirstTokenIndices() const {
  std::vector<int32_t> firsts;
  for (size_t container = 0; container < m_containers.size(); ++container) {
    if (!m_containers[container].empty()) {
      firsts.push_back(static_cast<int32_t>(m_firstIndex[container]));
    }
  }
  return firsts;
}

}  // namespace kz4::xades::timestamp
