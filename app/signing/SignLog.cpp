#include "SignLog.h"

#include "AppLog.h"
#include "TextConversions.h"

namespace {

void LogSignLine(std::u16string_view word, std::u16string_view operation,
                 std::u16string_view position, std::u16string_view tail) {
  std::u16string line(word);
  line += u' ';
  line += operation;
  line += u' ';
  line += position;
  if (!tail.empty()) {
    line += u' ';
    line += tail;
  }
  WriteAppLog(line);
}

}  // namespace

void LogSignStart(std::u16string_view operation, std::u16string_view position,
                  std::u16string_view arguments) {
  LogSignLine(u"start", operation, position, arguments);
}

void LogSignEnd(std::u16string_view operation, std::u16string_view position,
                std::u16string_view result) {
  LogSignLine(u"end", operation, position, result);
}

std::u16string SignLogNumber(long long value) { return WideFromNarrow(std::to_string(value)); }
