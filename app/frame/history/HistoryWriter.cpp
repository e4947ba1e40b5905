// Writing signing history records: CKorvandelApp::SaveHistry and DelHistry.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <span>

#include "AppLog.h"
#include "FileUtilities.h"
#include "HistoryStore.h"
#include "KorvandelApp.h"
#include "ProgramValues.h"
#include "StoreFiles.h"
#include "TextConversions.h"

namespace {

// History files hold which documents the user signed: readable by the user only.
constexpr mode_t kHistoryFileMode = 0600;

// Lowest byte first: 0x01FEFEFE is written as FE FE FE 01, which Tag in the reader puts together
// again.
void AppendTag(std::string& out, uint32_t tag) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((tag >> shift) & 0xFF));
  }
}

// Always adds 64 bytes. AppendField relies on the cut to 56 payload bytes, as it passes all the
// text that is left.
void AppendUnit(std::string& out, uint32_t leading, std::string_view payload, uint32_t trailing) {
  AppendTag(out, leading);
  std::string padded(payload.substr(0, kHistoryPayloadSize));
  padded.resize(kHistoryPayloadSize, '\0');
  out += padded;
  AppendTag(out, trailing);
}

std::string Utf16LeString(std::u16string_view text) {
  const std::vector<uint8_t> bytes = Utf16LeBytes(text);
  return std::string(bytes.begin(), bytes.end());
}

// A field as chunk units; at least one, so that an empty text keeps its place in the record.
void AppendField(std::string& out, std::u16string_view text, bool lastOfRecord) {
  const std::string bytes = Utf16LeString(text);
  size_t offset = 0;
  do {
    // 60 bytes make two chunks: 60 is more than 56, so the first goes on, and the 4 left make the
    // last. Exactly 56 bytes make a single chunk without padding, which only the trailing tag
    // ends. The loop condition keeps offset below the size, so the subtraction cannot wrap.
    const bool lastChunk = bytes.size() - offset <= kHistoryPayloadSize;
    const uint32_t trailing = !lastChunk      ? kHistoryFieldGoesOn
                              : lastOfRecord ? kHistoryRecordEnd
                                             : kHistoryFieldEnd;
    AppendUnit(out, kHistoryTextChunk, std::string_view(bytes).substr(offset), trailing);
    offset += kHistoryPayloadSize;
  } while (offset < bytes.size());
}

// The format must take six integers with withTime and three without. tm_year counts from 1900 and
// tm_mon from 0, hence the additions.
std::string Format(const char* format, const std::tm& utc, bool withTime) {
  char buffer[32] = {};
  if (withTime) {
    std::snprintf(buffer, sizeof buffer, format, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
  } else {
    std::snprintf(buffer, sizeof buffer, format, utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
  }
  return buffer;
}

bool ReplaceWith(const std::string& path, const std::string& bytes) {
  return kz4::certstore::ReplaceFile(
      path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
      kHistoryFileMode);
}

// A day file of another date, or one whose header is damaged, moves aside under a name of its
// own (the day key, ".aside-", the time of moving and a counter when that name is taken).
bool MoveAside(const std::string& path, const std::tm& utc) {
  const std::string stem = path + ".aside-" + Format("%.4d%.2d%.2d%.2d%.2d%.2d", utc, true);
  std::string target = stem;
  struct stat info {};
  // Tries the stem, then "-1", "-2" and so on until lstat finds nothing. The free name matters
  // because rename would silently replace a file already there.
  for (int n = 1; ::lstat(target.c_str(), &info) == 0; ++n) {
    target = stem + "-" + std::to_string(n);
  }
  return ::rename(path.c_str(), target.c_str()) == 0;
}

}  // namespace

std::string HistoryFolder() {
  return g_szDataDir.empty() ? std::string() : NarrowFromWide(g_szDataDir) + "/histry/";
}

std::string EncodeHistoryRecord(const std::string& utcTime, const std::u16string& description,
                                const std::vector<std::u16string>& names,
                                const std::vector<std::u16string>& paths) {
  std::string out;
  // The time is cut to 19 units, the 38 bytes that the reader takes from the start unit.
  AppendUnit(out, kHistoryRecordStart, Utf16LeString(WideFromNarrow(utcTime).substr(0, 19)),
             kHistoryFieldEnd);
  // A name or path without a partner is left out: three names and two paths give two pairs.
  const size_t pairs = std::min(names.size(), paths.size());
  // Without pairs the description is the last field and carries the record's end tag.
  AppendField(out, description, pairs == 0);
  for (size_t k = 0; k < pairs; ++k) {
    AppendField(out, names[k], false);
    AppendField(out, paths[k], k + 1 == pairs);
  }
  return out;
}

int CKorvandelApp::SaveHistry(const std::vector<std::u16string>& names,
                              const std::vector<std::u16string>& paths,
                              const std::u16string& description) {
  return SaveHistryAt(names, paths, description, std::time(nullptr));
}

// The day key, the header and the record's time all come from the one value of now, so they agree
// even when midnight passes during the call.
int CKorvandelApp::SaveHistryAt(const std::vector<std::u16string>& names,
                                const std::vector<std::u16string>& paths,
                                const std::u16string& description, std::time_t now) {
  WriteAppLog(u"start SaveHistry");
  // With the history switched off there is nothing to write, and that counts as success.
  if (m_bRegisterHistory == 0) {
    WriteAppLog(u"end SaveHistry 1");
    return 1;
  }
  std::tm utc {};
  ::gmtime_r(&now, &utc);
  char dayKey[16] = {};
  std::snprintf(dayKey, sizeof dayKey, "%.2d-%.2d", utc.tm_mon + 1, utc.tm_mday);
  // The day and path of the last prepared file are remembered, so the header is checked only when
  // the day changes or DelHistory has cleared them.
  if (m_strHistoryDay.empty() || m_strHistoryFile.empty() || m_strHistoryDay != dayKey) {
    const std::string folder = HistoryFolder();
    if (folder.empty()) {
      return 0;
    }
    CreateDirectoryPath(folder);
    const std::string path = folder + dayKey;
    const std::string header = Format("%.4d-%.2d-%.2d\n", utc, false);
    const auto existing = kz4::certstore::ReadWholeFile(path);
    // The file name has no year, so last year's "03-07" would be found again. Its header
    // "2023-03-07" differs from "2024-03-07", and the file is not continued.
    const bool current = existing && existing->size() >= kHistoryHeaderSize &&
                         std::string(existing->begin(), existing->begin() + kHistoryHeaderSize) ==
                             header;
    if (!current) {
      struct stat info {};
      // A file that exists is moved, not overwritten; if that fails, the save ends here and the
      // old records stay where they are.
      if (::lstat(path.c_str(), &info) == 0 && !MoveAside(path, utc)) {
        WriteAppLog(u"end SaveHistry catch 0");
        return 0;
      }
      if (!ReplaceWith(path, header)) {
        return 0;
      }
    }
    // Remembered only once the file has its header, so after a failure the next save goes through
    // the preparation again.
    m_strHistoryFile = path;
    m_strHistoryDay = dayKey;
  }
  const auto existing = kz4::certstore::ReadWholeFile(m_strHistoryFile);
  if (!existing) {
    WriteAppLog(u"end SaveHistry 2");
    return 0;
  }
  const std::string record =
      EncodeHistoryRecord(Format("%.4d-%.2d-%.2d %.2d:%.2d:%.2d", utc, true), description, names,
                          paths);
  // The file is written anew as a whole, the old bytes followed by the new record.
  if (!ReplaceWith(m_strHistoryFile, std::string(existing->begin(), existing->end()) + record)) {
    WriteAppLog(u"end SaveHistry catch 2");
    return 0;
  }
  WriteAppLog(u"end SaveHistry 3");
  return 1;
}

int CKorvandelApp::DelHistry() {
  const std::u16string folder = g_szDataDir.empty() ? std::u16string() : g_szDataDir + u"/histry/";
  WriteAppLog(u"DelHistry");
  // Without this a later save on the same day would skip the preparation, look for the deleted
  // file and return 0.
  m_strHistoryDay.clear();
  m_strHistoryFile.clear();
  if (folder.empty()) {
    return 0;
  }
  // With top set, a history folder that was never created counts as deleted and gives 1.
  return DeleteDirectory(folder, true);
}
