/*
 * Writes the analysis object's start and end lines to the program log. Both public functions go
 * through one helper that puts "AnalizeSign::" before the operation, so callers pass the bare
 * method name.
 */
#include "AnalizeSignLog.h"

#include "AppLog.h"
#include "TextConversions.h"

namespace {

void LogAnalizeLine(std::u16string_view word, std::u16string_view operation,
                    std::u16string_view position, std::u16string_view tail) {
  WriteAppLogStep(word, u"AnalizeSign::" + std::u16string(operation), position, tail);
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

