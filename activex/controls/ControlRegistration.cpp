#include "ControlRegistration.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "RegistryKey.h"

namespace kz4::activex {

namespace dsp = kz4::dispatch;
namespace reg = kz4::registry;

namespace {

constexpr std::string_view kTypeLibraryHelp = "KZ4ActiveX 0.1 - Kontrolka do obslugi XMLDSig i XAdES";

std::string Join(std::string_view a, std::string_view b) { return std::string(a) + "\\" + std::string(b); }
std::string ClassKey(const ControlClass& c) { return Join("CLSID", c.classId); }

dsp::HRESULT FromRegistry(long result) {
  return result == reg::kSuccess ? dsp::S_OK
                                 : static_cast<dsp::HRESULT>((static_cast<uint32_t>(result) & 0xFFFFu) | 0x80070000u);
}

reg::RegistryKey ClassesRoot() { return reg::RegistryKey::Root(reg::Hive::ClassesRoot); }

// One key below HKCR; its default value and one named value are written when given.
struct Entry {
  std::string key;
  std::optional<std::string> defaultValue;
  std::string valueName = {};
  std::string value = {};
};

long WriteEntry(const Entry& entry) {
  reg::RegistryKey key;
  long result = reg::CreateKey(ClassesRoot(), entry.key, key);
  if (result == reg::kSuccess && entry.defaultValue) {
    result = reg::SetStringValue(key, "", *entry.defaultValue);
  }
  if (result == reg::kSuccess && !entry.valueName.empty()) {
    result = reg::SetStringValue(key, entry.valueName, entry.value);
  }
  return result;
}

long RemoveTree(std::string_view key) {
  const long result = reg::DeleteTree(ClassesRoot(), key);
  return result == reg::kFileNotFound ? reg::kSuccess : result;
}

long RegisterClass(const ControlClass& c, const std::string& modulePath) {
  const std::string classKey = ClassKey(c);
  long result = RemoveTree(classKey);
  if (result != reg::kSuccess) {
    return result;
  }
  const std::string friendly(c.friendlyName);
  const std::string classId(c.classId);
  const std::vector<Entry> entries = {
      {std::string(c.progId), friendly},
      {Join(c.progId, "CLSID"), classId},
      {std::string(c.independentProgId), friendly},
      {Join(c.independentProgId, "CLSID"), classId},
      {Join(c.independentProgId, "CurVer"), std::string(c.progId)},
      {classKey, friendly, "AppID", ""},
      {Join(classKey, "ProgID"), std::string(c.progId)},
      {Join(classKey, "VersionIndependentProgID"), std::string(c.independentProgId)},
      {Join(classKey, "InprocServer32"), modulePath, "ThreadingModel", "apartment"},
      {Join(classKey, "Control"), std::nullopt},
      {Join(classKey, "ToolboxBitmap32"), modulePath + ", 1"},
      {Join(classKey, "MiscStatus"), "0"},
      {Join(classKey, "MiscStatus\\1"), "131473"},
      {Join(classKey, "TypeLib"), std::string(LIBID_KZ4ActiveX)},
      {Join(classKey, "Version"), "1.0"},
      {Join("Interface", c.interfaceId), std::string(c.interfaceName)},
      {Join(Join("Interface", c.interfaceId), "TypeLib"), std::string(LIBID_KZ4ActiveX), "Version", "1.0"},
  };
  for (const Entry& entry : entries) {
    result = WriteEntry(entry);
    if (result != reg::kSuccess) {
      return result;
    }
  }
  return reg::kSuccess;
}

long RegisterTypeLibrary(const std::string& modulePath) {
  const std::string key = Join(Join("TypeLib", LIBID_KZ4ActiveX), "1.0");
  const std::vector<Entry> entries = {
      {key, std::string(kTypeLibraryHelp)},
      {Join(key, "0\\win32"), modulePath},
      {Join(key, "FLAGS"), "0"},
      {Join(key, "HELPDIR"), std::filesystem::path(modulePath).parent_path().string()},
  };
  for (const Entry& entry : entries) {
    const long result = WriteEntry(entry);
    if (result != reg::kSuccess) {
      return result;
    }
  }
  return reg::kSuccess;
}

}  // namespace

const ControlClass& XadesControlClass() {
  static const ControlClass c{"{330288CB-4EEC-4C6A-B001-BD4FD0356E91}", "{47819123-24D4-430C-9328-6FB827EF8A80}",
                              "IKZ4XADES", "KZ4XADES Object", "KZ4ActiveX.KZ4XADES.0.3", "KZ4ActiveX.KZ4XADES"};
  return c;
}

const ControlClass& XmlDsigControlClass() {
  static const ControlClass c{"{715B777F-3005-4C9C-8B7F-99C3C24D5704}", "{19D05750-4150-492B-8283-E124DE7D5F45}",
                              "IKZ4XMLDSIG", "KZ4XMLDSIG Object", "KZ4ActiveX.KZ4XMLDSIG.1", "KZ4ActiveX.KZ4XMLDSIG"};
  return c;
}

dsp::HRESULT RegisterControls(const std::string& modulePath) {
  for (const ControlClass* c : {&XadesControlClass(), &XmlDsigControlClass()}) {
    const long result = RegisterClass(*c, modulePath);
    if (result != reg::kSuccess) {
      return FromRegistry(result);
    }
  }
  return FromRegistry(RegisterTypeLibrary(modulePath));
}

dsp::HRESULT UnregisterControls() {
  for (const ControlClass* c : {&XadesControlClass(), &XmlDsigControlClass()}) {
    for (const std::string& key : {std::string(c->progId), std::string(c->independentProgId), ClassKey(*c),
                                   Join("Interface", c->interfaceId)}) {
      const long result = RemoveTree(key);
      if (result != reg::kSuccess) {
        return FromRegistry(result);
      }
    }
  }
  return FromRegistry(RemoveTree(Join("TypeLib", LIBID_KZ4ActiveX)));
}

}  // namespace kz4::activex
