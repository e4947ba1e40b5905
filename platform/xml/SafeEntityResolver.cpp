#include "SafeEntityResolver.h"

#include <filesystem>
#include <string>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/RuntimeException.hpp>
#include <xercesc/util/XMLResourceIdentifier.hpp>

#include "LocalSchemaSource.h"
#include "XmlText.h"

namespace kz4::xml {
namespace {

// An input that reads as nothing: an external entity resolved to it expands to the empty text.
xercesc::InputSource* EmptyInput(const XMLCh* systemId) {
  static const XMLByte kNothing[] = {0};
  auto* input = new xercesc::MemBufInputSource(kNothing, 0, systemId != nullptr ? systemId : u"");
  return input;
}

// The local path a schema reference names: a "file:" address or a path, relative ones taken
// from the folder of the referring document. Nothing for any other scheme.
std::string LocalSchemaPath(const std::string& systemId, const std::string& baseUri) {
  const auto local = LocalFilePath(systemId);
  if (!local) {
    return {};
  }
  std::filesystem::path path(*local);
  if (path.is_relative()) {
    const auto base = LocalFilePath(baseUri);
    if (!base || base->empty()) {
      return {};
    }
    path = std::filesystem::path(*base).parent_path() / path;
  }
  return path.lexically_normal().string();
}

}  // namespace

xercesc::InputSource* SafeEntityResolver::resolveEntity(xercesc::XMLResourceIdentifier* resource) {
  using Type = xercesc::XMLResourceIdentifier;
  switch (resource->getResourceIdentifierType()) {
    case Type::SchemaGrammar:
    case Type::SchemaImport:
    case Type::SchemaInclude:
    case Type::SchemaRedefine: {
      const std::string path =
          LocalSchemaPath(FromXml(resource->getSystemId()), FromXml(resource->getBaseURI()));
      if (!path.empty() && std::filesystem::is_regular_file(path)) {
        return new xercesc::LocalFileInputSource(XmlPtr(ToXml(path)));
      }
      ++m_refused;
      return EmptyInput(resource->getSystemId());
    }
    case Type::ExternalEntity:
      // A reference to an entity outside the text is never read, and never read as empty
      // either: a reader that loads it shows other content. The parse stops with a fatal error.
      ++m_refused;
      throw xercesc::RuntimeException(__FILE__, __LINE__,
                                      xercesc::XMLExcepts::Gen_CouldNotOpenExtEntity,
                                      resource->getSystemId());
    default:
      ++m_refused;
      return EmptyInput(resource->getSystemId());
  }
}

SafeEntityResolver& ProcessEntityResolver() {
  static SafeEntityResolver resolver;
  return resolver;
}

}  // namespace kz4::xml
