#include "AnalizeSignLog.h"

#include "AppLog.h"
#include "TextConversions.h"

namespace {

void LogAnalizeLine(std::u16string_view word, std::u16string_view operation,
                    std::u16string_view position, std::u16string_view tail) {
  std::u16string line(word);
  line += u" AnalizeSign::";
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

void LogAnalizeStart(std::u16string_view operation, std::u16string_view position,
                     std::u16string_view arguments) {
  LogAnalizeLine(u"start", operation, position, arguments);
}

void LogAnalizeEnd(std::u16string_view operation, std::u16string_view position,
                   std::u16string_view result) {
  LogAnalizeLine(u"end", operation, position, result);
}

std::u16string LogNumber(long long value) { return WideFromNarrow(std::to_string(value)); }
