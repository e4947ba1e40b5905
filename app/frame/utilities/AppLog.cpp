#include "AppLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "FileUtilities.h"
#include "PrivateAppendFile.h"
#include "ProgramValues.h"
#include "TextConversions.h"

namespace {

std::string FormatLocal(const char* format, std::time_t when) {
  std::tm local {};
  ::localtime_r(&when, &local);
  char buffer[64] = {};
  const size_t length = std::strftime(buffer, sizeof buffer, format, &local);
  return std::string(buffer, length);
}

// One write of the whole line to a file opened for appending, so that no other writer's bytes
// can fall inside it.
void WriteWhole(int fd, const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
}

// A new file beside the refused one, "<name>_<n>.log"; the descriptor, or -1 when none of the
// names can be made.
int CreateNextLog(std::u16string& inOutName) {
  constexpr int kNamesTried = 100;
  const std::u16string stem = inOutName.substr(0, inOutName.size() - 4);
  for (int n = 1; n <= kNamesTried; ++n) {
    const std::u16string name = stem + u"_" + WideFromNarrow(std::to_string(n)) + u".log";
    const int fd = kz4::files::CreatePrivateFile(NarrowFromWide(name).c_str());
    if (fd >= 0) {
      inOutName = name;
      return fd;
    }
    if (errno != EEXIST) {
      return -1;
    }
  }
  return -1;
}

// The file is made readable by its owner only. A link, a pipe or another user's file planted
// under the log's name in the documents folder is neither followed, waited on nor appended to:
// the log goes on under a new name, and its first line says why.
void AppendLine(std::u16string& inOutName, const std::string& stamp, const std::string& line) {
  int fd = kz4::files::OpenPrivateAppend(NarrowFromWide(inOutName).c_str());
  if (fd < 0) {
    const std::u16string refused = inOutName;
    fd = CreateNextLog(inOutName);
    if (fd < 0) {
      return;
    }
    WriteWhole(fd, stamp + "log file " + NarrowFromWide(refused) +
                       " is not this user's own file; the log goes on in " + NarrowFromWide(inOutName) +
                       "\r\n");
  }
  WriteWhole(fd, line);
  ::close(fd);
}

}  // namespace

int WriteAppLog(std::u16string_view text) {
  if (g_bLogEnabled == 0) {
    return 0;
  }
  return WriteAppLogAt(text, std::time(nullptr));
}

int WriteAppLogAt(std::u16string_view text, std::time_t now) {
  if (g_bLogEnabled == 0) {
    return 0;
  }
  const std::lock_guard<std::mutex> hold(g_logLock);
  if (g_szDocumentsDir.empty()) {
    return -1;
  }
  const std::u16string folder = g_szDocumentsDir + u"/Korvandel";
  if (g_szLogFileName.empty()) {
    g_szLogFileName = folder + u"/korvandel_" +
                      WideFromNarrow(FormatLocal("%Y_%m_%d_%H_%M", now)) + u".log";
  }
  const std::string stamp = FormatLocal("%H:%M:%S ", now);
  const std::string line = stamp + NarrowFromWide(text) + "\r\n";
  if (FileExists(u"", kBaseAbsolute, folder) == 0) {
    CreateDirectoryPath(kBaseAbsolute, folder);
  }
  AppendLine(g_szLogFileName, stamp, line);
  return 0;
}

std::u16string LogNumber(long long value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

int WriteAppLogStep(std::u16string_view word, std::u16string_view operation,
                    std::u16string_view position, std::u16string_view tail) {
  if (g_bLogEnabled == 0) {
    return 0;
  }
  std::u16string line(word);
  line += u' ';
  line += operation;
  line += u' ';
  line += position;
  if (!tail.empty()) {
    line += u' ';
    line += tail;
  }
  return WriteAppLog(line);
}

std::u16string UIntToHexText(uint32_t value) {
  char buffer[16] = {};
  std::snprintf(buffer, sizeof buffer, "%x", value);
  return WideFromNarrow(buffer);
}
