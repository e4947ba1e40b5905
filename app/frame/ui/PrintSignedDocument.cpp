#include <dlfcn.h>

#include <memory>
#include <string>

#include "ProgramValues.h"
#include "ShellOpenFile.h"
#include "Utf.h"

namespace {

// The print entry: the document path and the footer text, both UTF-16 with a terminator.
using PrintEntry = int (*)(const char16_t* documentPath, const char16_t* footer);

struct LibraryCloser {
  void operator()(void* library) const { ::dlclose(library); }
};

}  // namespace

int PrintSignedDocument(std::u16string_view documentPath, std::u16string_view footer) {
  if (g_szProgramDir.empty()) {
    return -1;
  }
  // Only the program folder's copy, never a library found along a search path.
  const std::string path = kz4::text::ToUtf8Lenient(g_szProgramDir) + "/" + kPrintLibraryName;
  std::unique_ptr<void, LibraryCloser> library(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!library) {
    return -1;
  }
  const auto entry = reinterpret_cast<PrintEntry>(::dlsym(library.get(), kPrintEntryName));
  if (entry == nullptr) {
    return -2;
  }
  const std::u16string documentText(documentPath);
  const std::u16string footerText(footer);
  int result = 0;
  try {
    result = entry(documentText.c_str(), footerText.c_str());
  } catch (...) {
    return -3;
  }
  return result >= 0 ? result : result - 3;
}
