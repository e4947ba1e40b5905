#include "ControlCatalog.h"

#include <dlfcn.h>

#include <optional>
#include <vector>

#include "AsciiCase.h"
#include "IKZ4XADES.h"
#include "IKZ4XMLDSIG.h"
#include "ModuleEntries.h"
#include "RegistryKey.h"

namespace kz4::webhost {

namespace reg = kz4::registry;

namespace {

// The default value of an HKCR key as text.
std::optional<std::string> DefaultText(const std::string& keyName) {
  reg::RegistryKey key;
  if (reg::OpenKey(reg::RegistryKey::Root(reg::Hive::ClassesRoot), keyName, reg::Access::Read, key) != reg::kSuccess) {
    return std::nullopt;
  }
  size_t size = 0;
  uint32_t type = 0;
  reg::QueryValue(key, "", &type, {}, size);
  if (size == 0 || type != reg::kTypeString) {
    return std::nullopt;
  }
  std::vector<uint8_t> data(size);
  if (reg::QueryValue(key, "", nullptr, data, size) != reg::kSuccess) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(data.data()));
}

bool IsClassId(const std::string& text) { return text.size() == 38 && text.front() == '{' && text.back() == '}'; }

// The classes a page may make: the two signing controls. Any other class registered on the
// machine would have the host load a library the page chose.
bool IsWebControl(const std::string& classId) {
  const std::string upper = text::ToUpperAscii(classId);
  return upper == activex::CLSID_KZ4XADES || upper == activex::CLSID_KZ4XMLDSIG;
}

}  // namespace

ControlCatalog::~ControlCatalog() {
  // The libraries are left loaded: their controls are gone, but the process ends right after.
}

std::string ControlCatalog::ClassOfProgId(const std::string& progId) {
  if (progId.empty() || progId.find('\\') != std::string::npos) {
    return {};
  }
  if (const auto classId = DefaultText(progId + "\\CLSID")) {
    return *classId;
  }
  // A version-independent identifier without its own class names its current version.
  if (const auto current = DefaultText(progId + "\\CurVer"); current && *current != progId) {
    if (const auto classId = DefaultText(*current + "\\CLSID")) {
      return *classId;
    }
  }
  return {};
}

CreatedControl ControlCatalog::Create(const std::string& progIdOrClassId) {
  CreatedControl created;
  created.classId = IsClassId(progIdOrClassId) ? progIdOrClassId : ClassOfProgId(progIdOrClassId);
  if (created.classId.empty()) {
    created.error = "not registered: " + progIdOrClassId;
    return created;
  }
  if (!IsWebControl(created.classId)) {
    created.error = "not a web signing control: " + progIdOrClassId;
    created.classId.clear();
    return created;
  }
  const auto path = DefaultText("CLSID\\" + created.classId + "\\InprocServer32");
  if (!path || path->empty() || path->front() != '/') {
    created.error = "no library registered by absolute path for " + created.classId;
    return created;
  }
  void*& handle = m_libraries[*path];
  if (handle == nullptr) {
    handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (handle == nullptr) {
    m_libraries.erase(*path);
    created.error = "the library of " + created.classId + " could not be loaded";
    return created;
  }
  const auto entry = reinterpret_cast<KZ4GetClassObjectEntry>(::dlsym(handle, "DllGetClassObject"));
  if (entry == nullptr) {
    created.error = "the library of " + created.classId + " has no class-object entry";
    return created;
  }
  const dispatch::HRESULT result = entry(created.classId.c_str(), &created.control);
  if (result != dispatch::S_OK || created.control == nullptr) {
    created.control = nullptr;
    created.error = "the library made no control of " + created.classId;
  }
  return created;
}

}  // namespace kz4::webhost
