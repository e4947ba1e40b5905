// "file:///" addresses. The suite names local files as "file:///" followed by the path; on this
// system the path is a POSIX path, so the third '/' is the path's own leading '/'.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kz4::files {

// True when the text begins with "file:///" in any case of letters and names something after it.
bool IsFileUrl(std::string_view text);

// "file:///home/a.xml" gives "/home/a.xml"; nothing for a text that is not a file address.
// The path is taken as written (no percent-decoding), as the suite writes its addresses.
std::optional<std::string> FileUrlToPath(std::string_view url);

// "/home/a.xml" gives "file:///home/a.xml"; a relative path is made absolute first.
std::string PathToFileUrl(std::string_view path);

}  // namespace kz4::files
