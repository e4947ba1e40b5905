#include "TsaList.h"

#include "EffectiveUser.h"
#include "FileUtilities.h"
#include "KorvandelApp.h"
#include "MarkupReader.h"
#include "TextConversions.h"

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

std::vector<std::u16string> UserTsaAddresses() {
  // The data folder is where the environment points (XDG_DATA_HOME, HOME): a process acting as
  // root takes the user's list only when nobody but root can have written it, else only the
  // program folder's copy.
  const std::u16string userFile = BuildPath(kBaseDataFolder, kSettingsFolder, u"TSA.xml");
  const int base = kz4::settings::MayTakeUserConfiguration(std::filesystem::path(NarrowFromWide(userFile)))
                       ? kBaseDataFolder
                       : kBaseProgramFolder;
  std::u16string text;
  if (ReadTextFile(base, kSettingsFolder, u"TSA.xml", text, 0) != 1) {
    return {};
  }
  std::vector<std::u16string> addresses;
  for (const TsaListEntry& entry : ParseTsaList(NarrowFromWide(text)).value_or(std::vector<TsaListEntry>())) {
    addresses.push_back(entry.url);
  }
  return addresses;
}
