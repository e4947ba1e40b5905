# Writes the program's table of shipped digests and the ini beside the shipped folder from the
# libraries as they were built into it. Called with OUTPUT_SOURCE, INI, DATE and pairs in
# FILES ("name|version|path;...").
set(entries "")
set(ini "[Date]\r\ndate=${DATE}\r\n")
set(number 0)
foreach(item ${FILES})
  string(REPLACE "|" ";" parts "${item}")
  list(GET parts 0 name)
  list(GET parts 1 version)
  list(GET parts 2 path)
  file(SHA1 "${path}" digest)
  string(TOUPPER "${digest}" digest)
  math(EXPR number "${number} + 1")
  string(APPEND entries "      {\"${name}\", \"${digest}\"},\n")
  string(APPEND ini "[File${number}]\r\nver=${version}\r\nname=${name}\r\ncode=${digest}\r\n")
endforeach()
file(WRITE "${OUTPUT_SOURCE}.new"
"// Generated when the shipped libraries were built: their SHA-1 digests.
#include <array>
#include <utility>

#include \"ShippedDigests.h\"

namespace kz4::installtest {

std::optional<std::string> BuiltInShippedDigest(std::string_view fileName) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, ${number}> kDigests = {{
${entries}  }};
  for (const auto& [name, digest] : kDigests) {
    if (name == fileName) {
      return std::string(digest);
    }
  }
  return std::nullopt;
}

}  // namespace kz4::installtest
")
file(COPY_FILE "${OUTPUT_SOURCE}.new" "${OUTPUT_SOURCE}" ONLY_IF_DIFFERENT)
file(WRITE "${INI}" "${ini}")
