// The tokens of a signature's archive time stamps, found in one walk and looked up by
// time-stamp index without walking the stamps before it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "KZ4XAdESExport.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMNode;
XERCES_CPP_NAMESPACE_END

namespace kz4::xades::timestamp {

class KZ4XADES_API ArchiveTokenIndex {
 public:
  // The EncapsulatedTimeStamp elements of every ArchiveTimeStamp of the XAdES 1.3.2 namespace
  // among UnsignedProperties/UnsignedSignatureProperties of qualifyingProperties (may be null),
  // container by container in document order.
  explicit ArchiveTokenIndex(xercesc::DOMNode* qualifyingProperties);

  // The tokens an index of 0 or more answers for (StoredTokenElements): the index-th token,
  // counted over all containers, then the others of its container; none past the last token.
  std::vector<xercesc::DOMNode*> At(int32_t index) const;

  // The index of each container's first token, in document order; a container without a token
  // has none and is left out.
  std::vector<int32_t> FirstTokenIndices() const;

 private:
  std::vector<std::vector<xercesc::DOMNode*>> m_containers;
  std::vector<size_t> m_firstIndex;  // the index of each container's first token
};

}  // namespace kz4::xades::timestamp
