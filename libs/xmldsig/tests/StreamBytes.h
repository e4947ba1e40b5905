// The bytes a resolver's stream serves, for tests that check what xml-security-c is handed.
#pragma once

#include <xercesc/util/BinInputStream.hpp>

#include <memory>
#include <string>

namespace kz4test {

// Reads the stream to its end and releases it; "<null>" when no stream was given.
inline std::string ReadAll(xercesc::BinInputStream* stream) {
  std::unique_ptr<xercesc::BinInputStream> owned(stream);
  if (!owned) {
    return "<null>";
  }
  std::string bytes;
  XMLByte buffer[256];
  for (XMLSize_t got; (got = owned->readBytes(buffer, sizeof(buffer))) > 0;) {
    bytes.append(reinterpret_cast<const char*>(buffer), got);
  }
  return bytes;
}

}  // namespace kz4test
