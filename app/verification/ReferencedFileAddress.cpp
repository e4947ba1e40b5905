/*
 * Turns the file references of a signature into file addresses. A reference is unescaped and
 * decoded to a name, and gets an address only if it leads to an existing regular file inside the
 * given folder; otherwise the answer is an empty string. Separate helpers tell whether a reference
 * already has a scheme and put a file scheme before a local path.
 */
#include "ReferencedFileAddress.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "LegacyText.h"
#include "TextConversions.h"

namespace {

namespace fs = std::filesystem;

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') {
    return c - u'0';
  }
  if (c >= u'a' && c <= u'f') {
    return c - u'a' + 10;
  }
  if (c >= u'A' && c <= u'F') {
    return c - u'A' + 10;
  }
  return -1;
}

// The bytes the escapes stand for; other characters as their UTF-8 bytes.
std::string UnescapedBytes(const std::u16string& reference) {
  std::string bytes;
  for (size_t i = 0; i < reference.size(); ++i) {
    // An incomplete or invalid escape stays as it is written. Each escape is decoded once only:
    // "%2541" becomes "%41", not "A".
    if (reference[i] == u'%' && i + 2 < reference.size() && HexDigit(reference[i + 1]) >= 0 &&
        HexDigit(reference[i + 2]) >= 0) {
      bytes += static_cast<char>(HexDigit(reference[i + 1]) * 16 + HexDigit(reference[i + 2]));
      i += 2;
    } else {
      bytes += NarrowFromWide(std::u16string_view(&reference[i], 1));
    }
  }
  return bytes;
}

// The name is checked twice: first as written, for roots and ".." steps, then as resolved on disk,
// because a symbolic link inside the folder can point out of it.
bool StaysInside(const fs::path& folder, const fs::path& name) {
  if (name.empty() || name.is_absolute() || name.has_root_name() || name.has_root_directory()) {
    return false;
  }
  for (const fs::path& step : name) {
    if (step == "..") {
      return false;
    }
  }
  std::error_code error;
  // The folder is resolved as well; if it were itself reached through a link, the resolved target
  // would not begin with it. canonical fails for paths that do not exist, so a missing file is
  // refused.
  const fs::path base = fs::canonical(folder, error);
  if (error) {
    return false;
  }
  const fs::path target = fs::canonical(folder / name, error);
  if (error || !fs::is_regular_file(target, error)) {
    return false;
  }
  // Compared step by step, not as characters, so "/a/docs/x" does not count as inside "/a/doc".
  const auto [baseEnd, targetAt] = std::mismatch(base.begin(), base.end(), target.begin(),
                                                 target.end());
  return baseEnd == base.end();
}

}  // namespace

// The separator is kept, so a name can be appended directly: "/home/u/s.xml" gives "/home/u/". A
// bare file name gives an empty folder, for which ReferencedFileAddress returns nothing.
std::u16string SignatureFolder(const std::u16string& signaturePath) {
  const size_t cut = signaturePath.find_last_of(u"/\\");
  return cut == std::u16string::npos ? std::u16string() : signaturePath.substr(0, cut + 1);
}

std::u16string DecodedReferenceName(const std::u16string& reference) {
  const std::string bytes = UnescapedBytes(reference);
  // Tested after unescaping, since "%00" also yields a zero byte, at which system calls would cut
  // the path short.
  if (bytes.find('\0') != std::string::npos) {
    return {};
  }
  return kz4::text::Utf8OrCp1250ToUtf16(bytes);
}

std::u16string ReferencedFileAddress(const std::u16string& folder, const std::u16string& reference) {
  const std::u16string name = DecodedReferenceName(reference);
  if (folder.empty() || name.empty() ||
      !StaysInside(fs::path(NarrowFromWide(folder)), fs::path(NarrowFromWide(name)))) {
    return {};
  }
  return u"file:///" + folder + name;
}

bool ReferenceNamesAnAddress(const std::u16string& reference) {
  const auto letter = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  };
  const auto schemeCharacter = [&](char16_t c) {
    return letter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
  };
  if (reference.empty() || !letter(reference[0])) {
    return false;
  }
  size_t at = 1;
  while (at < reference.size() && schemeCharacter(reference[at])) {
    ++at;
  }
  return at < reference.size() && reference[at] == u':';
}

std::u16string LocalFileAddress(const std::u16string& path) {
  if (path.starts_with(u"file:///") || path.starts_with(u"http://")) {
    return path;
  }
  return (path.starts_with(u"/") ? u"file://" : u"file:///") + path;
}
