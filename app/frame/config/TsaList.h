// "TSA.xml", the user's time-stamp server list: a TSAList element with one Address element per
// server, whose text is the address and whose Login and Password attributes the login and an
// old installation's password, each as base64 of UTF-16 text. Passwords of the current
// installation are in the password store, not in the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TsaListEntry {
  std::u16string url;
  std::u16string login;
  std::u16string password;  // empty unless an older installation wrote it into the file
};

// The entries of the file's text; nothing when it is no TSAList document.
std::optional<std::vector<TsaListEntry>> ParseTsaList(std::string_view text);
// The addresses of the user's data folder's "TSA.xml" (InitUserFolders must have run); none
// when there is no such file or it is no TSAList document. A process acting as root reads the
// program folder's copy instead when another user can have written the user's file.
std::vector<std::u16string> UserTsaAddresses();
