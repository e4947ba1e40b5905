// The signing history: day files of 64-byte units in "histry" of the data folder, one per
// month-day, read back by a worker thread for the history page.
//
// A day file is an 11-byte header "YYYY-MM-DD\n" (UTC date of its first record) followed by
// records. A unit is a 32-bit leading tag, 56 payload bytes and a 32-bit trailing tag, all
// little-endian. A record is a start unit (the UTC time of writing as 19 UTF-16 units), the
// description field, then the name and the full path of each signed file. A field is its UTF-16LE
// text in chunks of 56 bytes, the last padded with zeros; an empty text is one chunk of zeros.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr uint32_t kHistoryRecordStart = 0x01FEFEFE;   // leading: record start unit
inline constexpr uint32_t kHistoryTextChunk = 0x03FEFEFE;     // leading: text chunk unit
inline constexpr uint32_t kHistoryFieldGoesOn = 0x05FEFEFE;   // trailing: more chunks follow
inline constexpr uint32_t kHistoryFieldEnd = 0x04FEFEFE;      // trailing: a field ends
inline constexpr uint32_t kHistoryRecordEnd = 0x02FEFEFE;     // trailing: the record ends
inline constexpr size_t kHistoryUnitSize = 64;
inline constexpr size_t kHistoryPayloadSize = 56;
inline constexpr size_t kHistoryHeaderSize = 11;

// One day file found by the reader: its path and the FILETIME of 00:00 UTC of its header date.
struct HistoryDayFile {
  std::string path;
  uint64_t date = 0;
};

// One record read back.
struct HistoryEntry {
  std::u16string time;
  std::u16string description;
  std::vector<std::u16string> names;
  std::vector<std::u16string> paths;
};

// Shared by the history page and the reader thread. The page sets `stop` to ask the reader to
// end; the reader fills the lists, then `result`, and sets `done` last. The page reads the lists
// only once `done` is 1.
struct HistoryReadJob {
  std::atomic<int32_t> stop{0};
  std::atomic<int32_t> done{0};
  // 0 every day file read; -1 stopped on request or no history folder; -2 the listing failed.
  std::atomic<int32_t> result{0};
  std::vector<HistoryDayFile>* files = nullptr;
  std::vector<HistoryEntry>* entries = nullptr;
};

// The history folder with its final separator ("" while the data folder is not known).
std::string HistoryFolder();

// The bytes of one record (its units), written at `utcTime` ("YYYY-MM-DD hh:mm:ss").
std::string EncodeHistoryRecord(const std::string& utcTime, const std::u16string& description,
                                const std::vector<std::u16string>& names,
                                const std::vector<std::u16string>& paths);

// The reader thread's procedure; always 0.
unsigned ReadMyFile(HistoryReadJob* job);
// The same, calling `afterEntry` after each entry it takes (the page's thread procedure passes
// nothing).
unsigned ReadHistory(HistoryReadJob* job, const std::function<void()>& afterEntry);

// Deletes everything below the folder and the folder itself, never following a symbolic link:
// a link is removed as a link. Non-zero on success; with `top` set a folder that does not exist
// counts as deleted.
int DeleteDirectory(const std::u16string& folder, bool top);
