// The document a reference's URI names, as a reader of the signature would find it: spellings
// of one URI ("same.xml", "./same.xml", "sub/../same.xml", "same%2Exml", the "file:///" address
// of that file in the page's folder) give one key.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kz4::webhost {

class ReferenceUri {
 public:
  // `folder` is the page's own folder, the base its relative URIs and file addresses meet in.
  explicit ReferenceUri(std::filesystem::path folder);

  // A relative URI or a file address is a path below the page's folder (relative to it) or an
  // absolute one, with links resolved; an http or https address is its scheme, host, port and
  // path as WebAddress takes them; any other URI stays as it is written.
  std::string SameDocumentKey(std::string_view uri) const;

 private:
  std::string PathKey(const std::filesystem::path& path) const;

  std::filesystem::path m_folder;
};

}  // namespace kz4::webhost
