/*
 * Passes the signing steps to the program log, with the word "start" or "end" as the first
 * argument of WriteAppLogStep.
 */
#include "SignLog.h"

#include "AppLog.h"
#include "TextConversions.h"

void LogSignStart(std::u16string_view operation, std::u16string_view position,
                  std::u16string_view arguments) {
  WriteAppLogStep(u"start", operation, position, arguments);
}

void LogSignEnd(std::u16string_view operation, std::u16string_view position,
                std::u16string_view result) {
  WriteAppLogStep(u"end", operation, position, result);
}

