#include "TsaList.h"

#include "FileUtilities.h"
#include "KorvandelApp.h"
#include "MarkupReader.h"
#include "TextConversions.h"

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
  std::u16string text;
  if (ReadTextFile(kBaseDataFolder, kSettingsFolder, u"TSA.xml", text, 0) != 1) {
    return {};
  }
  std::vector<std::u16string> addresses;
  for (const TsaListEntry& entry : ParseTsaList(NarrowFromWide(text)).value_or(std::vector<TsaListEntry>())) {
    addresses.push_back(entry.url);
  }
  return addresses;
}
