#include <sys/stat.h>

#include <span>
#include <sstream>

#include "ChangedFileCache.h"
#include "FileUtilities.h"
#include "OwnFolder.h"
#include "ProgramValues.h"
#include "SecretWiper.h"
#include "StoreFiles.h"
#include "TextConversions.h"
#include "TsaPasswordStore.h"

namespace {

// One line per server: base64 of address, login and password (UTF-16LE), blank-separated. The
// base64 only keeps blanks and line breaks of the values out of the layout; an empty value is
// "-", which base64 decoding skips.
std::string OneLine(std::u16string_view text) {
  std::string line = NarrowFromWide(EncodeWideText(text));
  std::erase(line, '\r');
  std::erase(line, '\n');
  return line.empty() ? std::string("-") : line;
}

std::string FolderPath() {
  return g_szDataDir.empty() ? std::string() : NarrowFromWide(g_szDataDir) + "/secrets";
}

constexpr char kFileName[] = "tsa-passwords";

// The folder, readable by its owner only, made with the data folder above it where missing; not
// open when it cannot be made so (a link or another user's folder under its name, or, for root,
// on the way: see OwnFolder.h).
kz4::files::OpenedFolder OpenPrivateFolder(const std::string& folder) {
  return kz4::files::OpenOwnFolder(folder, 0700);
}

}  // namespace

std::string TsaPasswordFile::FilePath() {
  const std::string folder = FolderPath();
  return folder.empty() ? std::string() : folder + "/" + kFileName;
}

bool TsaPasswordFile::ReplaceAll(const std::vector<TsaCredential>& credentials) {
  if (FolderPath().empty()) {
    return false;
  }
  const kz4::files::OpenedFolder folder = OpenPrivateFolder(FolderPath());
  if (!folder.IsOpen()) {
    return false;
  }
  std::string text;
  for (const TsaCredential& entry : credentials) {
    if (!entry.password.empty()) {
      text += OneLine(entry.url) + ' ' + OneLine(entry.login) + ' ' + OneLine(entry.password) +
              '\n';
    }
  }
  const bool stored = kz4::certstore::ReplaceFileAt(
      folder.Fd(), kFileName,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0600);
  kz4::openssl::WipeSecret(text);
  return stored;
}

std::optional<std::u16string> TsaPasswordFile::Find(const std::u16string& url,
                                                    const std::u16string& login) {
  if (FolderPath().empty()) {
    return std::nullopt;
  }
  // Read from the folder checked, and only a file of the user's own with a single link: a link
  // planted at the folder's or the file's name hands no other user's password to a server.
  const kz4::files::OpenedFolder folder = OpenPrivateFolder(FolderPath());
  std::optional<kz4::settings::FileReading> reading;
  if (folder.IsOpen()) {
    reading = kz4::settings::FileReading::OwnAt(folder.Fd(), kFileName, SIZE_MAX);
  }
  if (!reading) {
    return std::nullopt;
  }
  std::istringstream lines(std::string(reading->bytes.begin(), reading->bytes.end()));
  kz4::openssl::WipeBytes(reading->bytes);
  const std::string wantedUrl = OneLine(url);
  const std::string wantedLogin = OneLine(login);
  std::optional<std::u16string> found;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string lineUrl;
    std::string lineLogin;
    std::string linePassword;
    if (fields >> lineUrl >> lineLogin >> linePassword && lineUrl == wantedUrl &&
        lineLogin == wantedLogin) {
      found = DecodeWideText(WideFromNarrow(linePassword));
      break;
    }
  }
  return found;
}
