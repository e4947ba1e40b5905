// Resolves what a document or schema refers to outside itself, without the network: external
// entities and DTDs resolve to nothing (they are never read); schema imports and includes load
// only from local files, never over the network.
#pragma once

#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace kz4::xml {

class SafeEntityResolver final : public xercesc::XMLEntityResolver {
 public:
  xercesc::InputSource* resolveEntity(xercesc::XMLResourceIdentifier* resource) override;

  // Number of external references refused or emptied so far (for logs and tests).
  unsigned refusedCount() const { return m_refused.load(); }

 private:
  std::atomic<unsigned> m_refused{0};
};

// A schema named by a "file:///" address or a local path, as an input for loadGrammar; null for
// an address of any other kind or a file that does not exist. Schemas are loaded from such an
// input, never from a bare system identifier: the parser would open that as an external entity.
std::unique_ptr<xercesc::InputSource> OpenLocalSchema(const std::string& address);

// One resolver for the whole process: it holds no state that matters between parses.
SafeEntityResolver& ProcessEntityResolver();

}  // namespace kz4::xml
