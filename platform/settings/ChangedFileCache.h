// Small files kept in memory, made into values once and read again only when they changed: each
// look costs one stat instead of an open and reads. A file is taken from memory only while its
// FileIdentity is the one it had when it was read and that reading was of a settled file, so a
// rewrite, a replacement by rename, a removal or a change of rights is seen at the next look,
// as when the file was read every time. Safe for several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FileIdentity.h"

namespace kz4::settings {

// One reading of a regular file of at most maxBytes: its bytes, the identity of what was read,
// and whether it may be taken again while that identity lasts. Nothing when the file cannot be
// opened or read, is not a regular file, or is longer.
struct FileReading {
  std::vector<uint8_t> bytes;
  FileIdentity identity;
  bool reusable = false;

  static std::optional<FileReading> Of(const std::filesystem::path& path, size_t maxBytes);
  // The file `name` of the folder open as `folderFd`, opened without following a link and read
  // only when it is the effective user's own regular file with a single link: a program's own
  // data, which no name planted by another user may stand in for.
  static std::optional<FileReading> OwnAt(int folderFd, const char* name, size_t maxBytes);
  // The file `name` of the folder open as `folderFd`, opened without following a link.
  static std::optional<FileReading> At(int folderFd, const char* name, size_t maxBytes);
  // The file open as `fd` (closed here), opened after the clock read `readStart`.
  static std::optional<FileReading> Opened(int fd, size_t maxBytes, const timespec& readStart);
};

template <typename Value>
class ChangedFileCache {
 public:
  using Make = std::function<Value(const std::vector<uint8_t>& bytes)>;
  // Whether the file at the path may be believed at all (who can have written it).
  using Admit = std::function<bool(const std::filesystem::path& path)>;
  // Judges the file at the path and opens it in the same walk: its descriptor, or -1 with
  // `refused` telling whether it was refused rather than not there.
  using OpenJudged = std::function<int(const std::filesystem::path& path, bool& refused)>;

  // The value `make` made of the file's bytes when last read, or made now of them when the file
  // changed since. Null when the file cannot be read as FileReading says.
  std::shared_ptr<const Value> Get(const std::filesystem::path& path, const Make& make,
                                   size_t maxBytes = SIZE_MAX) {
    return Get(path, make, maxBytes, nullptr, nullptr);
  }

  // As above for a file that `admit` judges first: it is asked whenever the file's identity is
  // not the one it admitted, so a file replaced, re-owned or re-moded is judged again before it
  // is believed; `refused` stands for a file it refuses. A refusal is not kept: a file refused
  // for a folder on its way is judged again at the next look.
  std::shared_ptr<const Value> Get(const std::filesystem::path& path, const Make& make,
                                   size_t maxBytes, const Admit& admit,
                                   const std::shared_ptr<const Value>& refused) {
    return Look(
        path.string(), FileIdentity::Of(path), make, admit ? [&] { return admit(path); } : std::function<bool()>(),
        refused, [&] { return FileReading::Of(path, maxBytes); });
  }

  // As Get with `admit` for a file that `open` judges and opens at once: what is read is the very
  // file judged, through its descriptor, never its name opened again.
  std::shared_ptr<const Value> GetJudged(const std::filesystem::path& path, const Make& make, size_t maxBytes,
                                         const OpenJudged& open, const std::shared_ptr<const Value>& refused) {
    int fd = -1;
    timespec readStart{};
    const auto judge = [&] {
      // The clock is read before the file is opened: a change after it stamps a later time.
      readStart = FileIdentity::Now();
      bool wasRefused = false;
      fd = open(path, wasRefused);
      return !wasRefused;
    };
    // Look reads (and so closes) whatever the judgement admitted and opened.
    return Look(path.string(), FileIdentity::Of(path), make, judge, refused,
                [&] { return FileReading::Opened(fd, maxBytes, readStart); });
  }

  // As Get for the file `name` of the folder open as `folderFd`, looked at and read from that
  // descriptor without following a link, so that a folder put in the place of the one opened
  // is never read; `key` names the file in memory.
  std::shared_ptr<const Value> GetAt(int folderFd, const char* name, const std::string& key, const Make& make,
                                     size_t maxBytes = SIZE_MAX) {
    return Look(key, FileIdentity::At(folderFd, name), make, nullptr, nullptr,
                [&] { return FileReading::At(folderFd, name, maxBytes); });
  }

 private:
  // The value kept under `key` while the file's identity is `now`, or made of a new reading.
  std::shared_ptr<const Value> Look(const std::string& key, const std::optional<FileIdentity>& now, const Make& make,
                                    const std::function<bool()>& admit, const std::shared_ptr<const Value>& refused,
                                    const std::function<std::optional<FileReading>()>& read) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_entries.find(key);
    if (now && found != m_entries.end() && found->second.identity == *now) {
      return found->second.value;
    }
    const bool admitted = !now || !admit || admit();
    std::optional<FileReading> reading = now && admitted ? read() : std::nullopt;
    if (!reading) {
      if (found != m_entries.end()) {
        m_entries.erase(found);
      }
      return admitted ? nullptr : refused;
    }
    auto value = std::make_shared<const Value>(make(reading->bytes));
    // A judged file is kept only as it was when judged: one replaced in between is judged anew.
    if (reading->reusable && (!admit || reading->identity == *now)) {
      m_entries[key] = Entry{reading->identity, value};
    } else if (found != m_entries.end()) {
      m_entries.erase(found);
    }
    return value;
  }

  struct Entry {
    FileIdentity identity;
    std::shared_ptr<const Value> value;
  };
  std::mutex m_mutex;
  std::map<std::string, Entry> m_entries;
};

}  // namespace kz4::settings
