#include "TsaList.h"

#include "ChangedFileCache.h"
#include "EffectiveUser.h"
#include "FileUtilities.h"
#include "KorvandelApp.h"
#include "MarkupReader.h"
#include "TextConversions.h"

#include <cstdint>
#include <filesystem>

std::optional<std::vector<TsaListEntry>> ParseTsaList(std::string_view text) {
  MarkupReader reader;
  if (!reader.SetDoc(text) || !reader.FindElem("TSAList") || !reader.IntoElem()) {
    return std::nullopt;
  }
  std::vector<TsaListEntry> entries;
  while (reader.FindElem("Address")) {
    entries.push_back({DecodeWideText(WideFromNarrow(reader.GetData())),
                       DecodeWideText(WideFromNarrow(reader.GetAttrib("Login"))),
                       DecodeWideText(WideFromNarrow(reader.GetAttrib("Password")))});
  }
  return entries;
}

namespace {

// The user's list, read from the descriptor the judging walk opened (see EffectiveUser.h): a
// process acting as root reads it only when nobody but root can have written it, and never opens
// its name again. False when it is refused, missing or empty.
bool ReadUserList(std::u16string& out) {
  const std::u16string userFile = BuildPath(kBaseDataFolder, kSettingsFolder, u"TSA.xml");
  bool refused = false;
  const int fd = kz4::settings::OpenUserConfiguration(std::filesystem::path(NarrowFromWide(userFile)), refused);
  const std::optional<kz4::settings::FileReading> reading =
      kz4::settings::FileReading::Opened(fd, SIZE_MAX, kz4::settings::FileIdentity::Now());
  if (!reading || reading->bytes.empty()) {
    return false;
  }
  out = WideFromNarrow(std::string_view(reinterpret_cast<const char*>(reading->bytes.data()), reading->bytes.size()));
  return true;
}

}  // namespace

std::vector<std::u16string> UserTsaAddresses() {
  // The data folder is where the environment points (XDG_DATA_HOME, HOME); without a list there
  // the program folder's copy counts.
  std::u16string text;
  if (!ReadUserList(text) && ReadTextFile(kBaseProgramFolder, kSettingsFolder, u"TSA.xml", text, 0) != 1) {
    return {};
  }
  std::vector<std::u16string> addresses;
  for (const TsaListEntry& entry : ParseTsaList(NarrowFromWide(text)).value_or(std::vector<TsaListEntry>())) {
    addresses.push_back(entry.url);
  }
  return addresses;
}
