// The document a reference's URI names, as a reader of the signature would find it: spellings
// of one URI ("same.xml", "./same.xml", "sub/../same.xml", "sub%2F..%2Fsame.xml", "same%2Exml",
// "same.xml?", "same.xml#", the "file:///" address of that file in the page's folder, another
// link to the same file) give one key.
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
  // absolute one, its escapes of unreserved characters and of '/' decoded before its "." and
  // ".." segments and links are resolved, and an existing file is known by its identity (device
  // and inode), whatever its name; an http or https address is its scheme, host, port and path as
  // WebAddress takes them; any other URI stays as it is written. An empty query or fragment is
  // dropped, as a reader finds the same document without it; any other stays as written.
  std::string SameDocumentKey(std::string_view uri) const;

 private:
  std::string LocalKey(std::string_view reference, const std::filesystem::path& base) const;
  std::string PathKey(const std::filesystem::path& path) const;

  std::filesystem::path m_folder;
};

}  // namespace kz4::webhost
