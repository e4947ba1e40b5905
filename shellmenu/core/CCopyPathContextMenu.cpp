#include "CCopyPathContextMenu.h"

#include <sys/stat.h>

#include <algorithm>

#include "AsciiCase.h"
#include "RegistryKey.h"

namespace {

namespace reg = kz4::registry;

// Commands 1 to 5 are the submenu's items, 6 the verify item.
constexpr unsigned kCommandCount = 6;

bool EndsWith(const std::string& text, std::string_view suffix) {
  return text.size() > suffix.size() && std::string_view(text).ends_with(suffix);
}

bool NamesSignatureFile(const std::string& path) {
  const std::string upper = kz4::text::ToUpperAscii(path);
  return EndsWith(upper, ".SIG") || EndsWith(upper, ".XML") || EndsWith(upper, ".SIGN") || EndsWith(upper, ".XADES");
}

}  // namespace

HRESULT CCopyPathContextMenu::Initialize(const SelectionSource* dataObject) {
  if (dataObject == nullptr) {
    return E_FAIL;
  }
  std::vector<std::string> paths;
  if (!dataObject->GetPaths(paths) || paths.size() != 1) {
    return E_FAIL;
  }
  std::string path = paths.front();
  struct stat info {};
  // An item that cannot be examined counts as a folder.
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    if (path.empty() || path.back() != '/') {
      path += '/';
    }
    m_paths.push_back(path);
    return E_FAIL;
  }
  if (NamesSignatureFile(path)) {
    m_signatureFile = true;
  }
  m_paths.push_back(path);
  return S_OK;
}

HRESULT CCopyPathContextMenu::QueryContextMenu(ContextMenu& menu, unsigned position, unsigned firstCommand) {
  std::vector<MenuCommand> commands;
  for (unsigned item = 0; item < m_texts.items.size(); ++item) {
    commands.push_back({firstCommand + item, m_texts.items[item]});
  }
  menu.InsertSubmenu(position, m_texts.title, commands, kIconName);
  if (!m_signatureFile) {
    return 5;
  }
  menu.InsertCommand(position + 1, {firstCommand + 5, m_texts.verify}, kIconName);
  return 6;
}

HRESULT CCopyPathContextMenu::GetCommandString(unsigned commandOffset, unsigned requestType) {
  if (commandOffset == 0) {
    if (requestType == GCS_VERBW) {
      m_chosenCommand = 1;
      return S_OK;
    }
    return requestType == GCS_HELPTEXTA || requestType == GCS_HELPTEXTW || requestType == GCS_VALIDATEW ? S_OK
                                                                                                          : E_INVALIDARG;
  }
  if (commandOffset < kCommandCount && requestType == GCS_VERBA) {
    m_chosenCommand = static_cast<int>(commandOffset) + 1;
    return S_OK;
  }
  return E_INVALIDARG;
}

bool CCopyPathContextMenu::FindInstallDirectory(std::string& out) {
  reg::RegistryKey key;
  if (reg::OpenKey(reg::RegistryKey::Root(reg::Hive::LocalMachine), kInstallKey, reg::Access::Read, key) ==
      reg::kFileNotFound) {
    return false;
  }
  // Every value of the key in turn, with buffers that grow while the registry asks for more.
  std::vector<char> name(32);
  std::vector<uint8_t> data(32);
  for (uint32_t index = 0;;) {
    size_t nameLength = 0;
    size_t dataSize = 0;
    uint32_t type = 0;
    const long result = reg::EnumValue(key, index, name, nameLength, &type, data, dataSize);
    if (result == reg::kMoreData) {
      name.resize(name.size() * 2);
      data.resize(std::max<size_t>(dataSize * 2, 1));
      continue;
    }
    if (result != reg::kSuccess) {
      return false;
    }
    if (std::string_view(name.data(), nameLength) == kInstallValue) {
      const auto end = std::find(data.begin(), data.begin() + static_cast<long>(dataSize), 0);
      out.assign(data.begin(), end);
      return true;
    }
    ++index;
  }
}

HRESULT CCopyPathContextMenu::InvokeCommand(const CommandInvocation& invocation) {
  if (m_paths.empty()) {
    return E_FAIL;
  }
  std::string folder;
  if (!FindInstallDirectory(folder)) {
    return E_FAIL;
  }
  if (m_chosenCommand == 0) {
    return S_OK;
  }
  // The picked item is the one started, whichever item's verb was asked last.
  if (invocation.commandOffset >= kCommandCount) {
    return E_INVALIDARG;
  }
  const char digit = static_cast<char>('1' + invocation.commandOffset);
  while (folder.size() > 1 && folder.back() == '/') {
    folder.pop_back();
  }
  ProgramStart start;
  start.program = folder + "/" + std::string(kProgramName);
  // The path and the digit as two arguments: the program takes one argument whole as one file,
  // so neither a name ending in a blank and a digit nor its bytes are read otherwise.
  start.arguments = {m_paths.front(), std::string(1, digit)};
  start.folder = folder;
  // A folder that is not absolute starts nothing; as with any failed start, the answer stays S_OK.
  if (!folder.empty() && folder.front() == '/') {
    m_starter.Start(start);
  }
  return S_OK;
}
