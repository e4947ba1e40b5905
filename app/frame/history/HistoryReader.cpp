// Reading every day file of the history folder into the history page's lists.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <algorithm>
#include <memory>
#include <optional>

#include "AppLog.h"
#include "FileTime.h"
#include "HistoryStore.h"
#include "SettingsText.h"
#include "TextConversions.h"

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// result before done, done last, then the closing log line.
unsigned Finish(HistoryReadJob* job, int32_t result, const char16_t* logLine) {
  // These stores are sequentially consistent: a thread that loads done as 1 also sees the result
  // and the lists filled before it. The job is not touched after done is set.
  job->result.store(result);
  job->done.store(1);
  WriteAppLog(logLine);
  return 0;
}

uint32_t Tag(const char* bytes) {
  uint32_t tag = 0;
  // Folds from the highest byte down, so the bytes FE FE FE 01 give 0x01FEFEFE on any host. The
  // cast keeps bytes above 0x7F from being sign-extended.
  for (int i = 3; i >= 0; --i) {
    tag = (tag << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return tag;
}

// The text of UTF-16LE bytes, up to the first zero unit.
std::u16string TextOf(std::string_view bytes) {
  return Utf16LeText(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The date of a day file's header as FILETIME ticks of 00:00 UTC; nothing for a file that is
// not a regular file, is shorter than 10 bytes or holds no valid date.
std::optional<uint64_t> HeaderDate(const std::string& path) {
  struct stat info {};
  // lstat looks at the entry itself, so a symbolic link to a day file is turned away too.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  char header[10] = {};
  if (!in.read(header, sizeof header)) {
    return std::nullopt;
  }
  const std::string_view text(header, sizeof header);
  kz4::win::SystemTime date;
  // From "2024-03-07" the pieces are "07", "03-" and "2024-"; DecimalValue stops at the dash. It
  // gives 0 for a piece that is no number, which the check below refuses.
  date.day = static_cast<uint16_t>(DecimalValue(text.substr(8, 2)));
  date.month = static_cast<uint16_t>(DecimalValue(text.substr(5, 3)));
  date.year = static_cast<uint16_t>(DecimalValue(text.substr(0, 5)));
  if (date.day == 0 || date.month == 0 || date.year == 0) {
    return std::nullopt;
  }
  const std::optional<kz4::win::FileTime> ticks = kz4::win::SystemTimeToFileTime(date);
  if (!ticks) {
    return std::nullopt;
  }
  return ticks->Ticks();
}

// Ascending by date; a file of a date already present goes after the ones listed before it.
void InsertByDate(std::vector<HistoryDayFile>& files, HistoryDayFile file) {
  auto position = files.end();
  // A file newer than the last is appended without a search. With dates 1, 3, 5 listed, another 3
  // goes before the 5.
  if (!files.empty() && file.date <= files.back().date) {
    position = std::find_if(files.begin(), files.end(),
                            [&file](const HistoryDayFile& f) { return f.date > file.date; });
  }
  files.insert(position, std::move(file));
}

// kRead also covers a file that could not be opened or broke off, so the remaining files are still
// read. kStopped means that Finish has already run, and the caller must return without calling it
// again.
enum class FileOutcome { kRead, kStopped };

// The records of one day file, appended to the entries.
FileOutcome ReadDayFile(HistoryReadJob* job, const std::string& path,
                        const std::function<void()>& afterEntry) {
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.seekg(static_cast<std::streamoff>(kHistoryHeaderSize))) {
    return FileOutcome::kRead;
  }
  std::string unit(kHistoryUnitSize, '\0');
  const auto readUnit = [&in, &unit] {
    return static_cast<bool>(in.read(unit.data(), static_cast<std::streamsize>(unit.size())));
  };
  for (;;) {
    if (job->stop.load() == 1) {
      Finish(job, -1, u"end CPropageConfHistry ReadMyFile 1.191 ");
      return FileOutcome::kStopped;
    }
    // A read of fewer than 64 bytes fails, so the regular end of the file and a cut-off unit both
    // end here.
    if (!readUnit()) {
      return FileOutcome::kRead;
    }
    uint32_t leading = Tag(unit.data());
    uint32_t trailing = Tag(unit.data() + 60);
    // There is no search for the next record after a unit out of place; the rest of the file is
    // skipped and the entries taken so far stay.
    if (leading != kHistoryRecordStart || trailing != kHistoryFieldEnd) {
      return FileOutcome::kRead;
    }
    HistoryEntry entry;
    // 38 bytes are the 19 UTF-16 units of "YYYY-MM-DD hh:mm:ss".
    entry.time = TextOf(std::string_view(unit).substr(4, 38));
    int fields = 0;
    std::string buffer;
    for (;;) {
      if (job->stop.load() == 1) {
        Finish(job, -1, u"end CPropageConfHistry ReadMyFile 1.226 ");
        return FileOutcome::kStopped;
      }
      if (!readUnit()) {
        break;
      }
      leading = Tag(unit.data());
      trailing = Tag(unit.data() + 60);
      if (leading != kHistoryTextChunk ||
          (trailing != kHistoryFieldEnd && trailing != kHistoryRecordEnd &&
           trailing != kHistoryFieldGoesOn)) {
        return FileOutcome::kRead;
      }
      buffer += unit.substr(4, kHistoryPayloadSize);
      // A field ends at its trailing tag or at a zero in the payload's last UTF-16 unit. A text of
      // 30 units fills one chunk of 28, which is held in the buffer, and its other 2 units arrive
      // in a padded chunk that closes the field.
      const bool lastUnitZero = unit[58] == '\0' && unit[59] == '\0';
      if (lastUnitZero || trailing != kHistoryFieldGoesOn) {
        std::u16string text = TextOf(buffer);
        // Field 0 is the description, then names and paths alternate: names[k] is field 2k+1 and
        // paths[k] field 2k+2.
        if (fields == 0) {
          entry.description = std::move(text);
        } else if (fields % 2 == 1) {
          entry.names.push_back(std::move(text));
        } else {
          entry.paths.push_back(std::move(text));
        }
        ++fields;
        buffer.clear();
      }
      if (trailing == kHistoryRecordEnd) {
        break;
      }
    }
    // After a short read the tags are still those of the last whole unit. A record cut off between
    // two fields is therefore kept with the fields it has, while one cut off within a field or
    // right after its start unit is dropped.
    if (leading != kHistoryTextChunk ||
        (trailing != kHistoryFieldEnd && trailing != kHistoryRecordEnd)) {
      return FileOutcome::kRead;
    }
    job->entries->push_back(std::move(entry));
    if (afterEntry) {
      afterEntry();
    }
  }
}

}  // namespace

unsigned ReadMyFile(HistoryReadJob* job) { return ReadHistory(job, nullptr); }

unsigned ReadHistory(HistoryReadJob* job, const std::function<void()>& afterEntry) {
  WriteAppLog(u"start CPropageConfHistry ReadMyFile 1.13 ");
  const std::string folder = HistoryFolder();
  DirPtr dir(folder.empty() ? nullptr : ::opendir(folder.c_str()));
  if (dir == nullptr) {
    return Finish(job, -1, u"end CPropageConfHistry ReadMyFile 1.34 ");
  }
  for (;;) {
    if (job->stop.load() == 1) {
      return Finish(job, -1, u"end CPropageConfHistry ReadMyFile 1.47 ");
    }
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on every round because other calls in the loop may set it.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) {
        return Finish(job, -2, u"end CPropageConfHistry ReadMyFile 1.144 ");
      }
      break;
    }
    const std::string name = entry->d_name;
    // A temporary file left by a writer that was stopped is no day file.
    if (name == "." || name == ".." || name.find(".tmp-") != std::string::npos) {
      continue;
    }
    const std::string path = folder + name;
    // Files the writer moved aside pass as well if their header holds a valid date, so their
    // records stay in the list.
    if (const std::optional<uint64_t> date = HeaderDate(path)) {
      InsertByDate(*job->files, {path, *date});
    }
  }
  dir.reset();
  // Reading waits until the listing is complete, because readdir gives no useful order and the
  // month-day names carry no year; the header dates put the entries in sequence.
  for (const HistoryDayFile& file : *job->files) {
    if (job->stop.load() == 1) {
      return Finish(job, -1, u"end CPropageConfHistry ReadMyFile 1.174 ");
    }
    if (ReadDayFile(job, file.path, afterEntry) == FileOutcome::kStopped) {
      return 0;
    }
  }
  return Finish(job, 0, u"end CPropageConfHistry ReadMyFile 1.278 ");
}
