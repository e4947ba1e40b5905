/*
 * The constructor settles the address into a local path once and keeps the address itself as
 * system identifier; makeStream later opens that path, or gives the parser null.
 */
#include "LocalSchemaSource.h"

#include <filesystem>
#include <memory>
#include <xercesc/util/BinFileInputStream.hpp>

#include "FileUrl.h"
#include "XmlText.h"

namespace kz4::xml {

std::optional<std::string> LocalFilePath(const std::string& address) {
  if (kz4::files::IsFileUrl(address)) {
    return kz4::files::FileUrlToPath(address);
  }
  if (address.empty() || address.find("://") != std::string::npos) {
    return std::nullopt;
  }
  return address;
}

LocalSchemaSource::LocalSchemaSource(const std::string& address)
    : xercesc::InputSource(XmlPtr(ToXml(address))), m_path(LocalFilePath(address)) {}

xercesc::BinInputStream* LocalSchemaSource::makeStream() const {
  std::error_code ignored;
  // With an error code the check answers false for a path it cannot examine, instead of throwing
  // into the parser.
  if (!m_path || !std::filesystem::is_regular_file(*m_path, ignored)) {
    return nullptr;
  }
  auto stream = std::make_unique<xercesc::BinFileInputStream>(XmlPtr(ToXml(*m_path)));
  return stream->getIsOpen() ? stream.release() : nullptr;
}

}  // namespace kz4::xml
