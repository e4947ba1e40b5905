// Resolves what a document or schema refers to outside itself, without the network: an external
// DTD resolves to nothing and a reference to an external entity stops the parse (neither is ever
// read); schema imports and includes load only from local files, never over the network.
#pragma once

#include <atomic>
#include <xercesc/util/XMLEntityResolver.hpp>

namespace kz4::xml {

class SafeEntityResolver final : public xercesc::XMLEntityResolver {
 public:
  xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override;

  // Number of external references refused or emptied so far (for logs and tests).
  unsigned refusedCount() const { return m_refused.load(); }

 private:
  std::atomic<unsigned> m_refused{0};
};

// One resolver for the whole process: it holds no state that matters between parses.
SafeEntityResolver& ProcessEntityResolver();

}  // namespace kz4::xml
