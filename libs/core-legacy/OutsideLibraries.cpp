/*
 * Turns a known library name into a file beside this library and opens it. Each step hands an
 * empty result to the next, so an unknown name or folder ends as a null handle without a call to
 * dlopen.
 */
#include "OutsideLibraries.h"

#include <dlfcn.h>

#include <array>
#include <utility>

namespace kz4::legacy {
namespace {

// Names are compared exactly, letter case included: "CAPICOM.DLL" finds nothing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kNames = {{
    {"capicom.dll", "libKZ4CertObjects.so"},
    {"KZ4selectcertificate.dll", "libKZ4selectcertificate-older.so"},
}};

// dladdr on this function's own address names the module that contains it.
std::filesystem::path OwnFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&OwnFolder), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  std::error_code error;
  const std::filesystem::path self = std::filesystem::absolute(info.dli_fname, error);
  return error ? std::filesystem::path() : self.parent_path();
}

}  // namespace

std::string_view OurLibraryFile(std::string_view name) {
  for (const auto& [known, file] : kNames) {
    if (known == name) {
      return file;
    }
  }
  return {};
}

std::filesystem::path OutsideLibraryPath(std::string_view name) {
  const std::string_view file = OurLibraryFile(name);
  const std::filesystem::path folder = OwnFolder();
  if (file.empty() || folder.empty() || !folder.is_absolute()) {
    return {};
  }
  return folder / file;
}

void* OpenOutsideLibrary(std::string_view name) {
  const std::filesystem::path path = OutsideLibraryPath(name);
  if (path.empty()) {
    return nullptr;
  }
  // RTLD_NOW makes unresolved functions fail here, not at their first call.
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace kz4::legacy
