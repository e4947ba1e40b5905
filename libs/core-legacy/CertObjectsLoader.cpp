/*
 * Loads the certificate-object library at the first successful call and keeps its object in a
 * static that later callers share.
 */
#include "CertObjectsLoader.h"

#include <dlfcn.h>

#include <mutex>

#include "OutsideLibraries.h"

namespace kz4::legacy {

kz4::certobjects::Library* CertObjects() {
  static std::mutex mutex;
  static kz4::certobjects::Library* library = nullptr;
  // Held during the load too, so two threads cannot both load.
  const std::lock_guard<std::mutex> lock(mutex);
  if (library != nullptr) {
    return library;
  }
  void* module = OpenOutsideLibrary("capicom.dll");
  if (module == nullptr) {
    return nullptr;
  }
  auto entry = reinterpret_cast<KZ4CertObjectsEntry>(::dlsym(module, kKZ4CertObjectsEntryName));
  library = entry != nullptr ? entry() : nullptr;
  if (library == nullptr) {
    ::dlclose(module);
  }
  return library;
}

}  // namespace kz4::legacy
