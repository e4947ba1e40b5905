// Schemas are read from local files only. A schema is handed to the parser as an input made
// here, never as a bare system identifier: the parser would open that as an external entity,
// which the safe resolver empties.
#pragma once

#include <optional>
#include <string>
#include <xercesc/sax/InputSource.hpp>

namespace kz4::xml {

// The local file an address names: a "file:///" address (its path keeps the leading "/") or a
// plain path. Nothing for an address of any other scheme.
std::optional<std::string> LocalFilePath(const std::string& address);

// A schema file named by its address. The address stays the system identifier, so the parser's
// messages name it and relative imports resolve beside it. A file that cannot be opened gives
// no stream, which the parser reports in its own words.
class LocalSchemaSource final : public xercesc::InputSource {
 public:
  explicit LocalSchemaSource(const std::string& address);
  xercesc::BinInputStream* makeStream() const override;

 private:
  std::optional<std::string> m_path;
};

}  // namespace kz4::xml
