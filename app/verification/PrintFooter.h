// The footer printed under every page of a signed document: who signed it and on which day it
// was verified, from a format of the language texts (verification text 74 for a qualified
// certificate, 75 otherwise).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "VerifyResult.h"

struct UtcDay {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The format takes exactly the signer's name (%s), then the year, the month and the day (%d,
// each with an optional "0" or "-" flag and a width up to 2); "%%" is a percent sign. Any other
// format (another conversion, a precision, too few or too many) gives the fixed form
// "<signer> <yyyy-mm-dd>" instead, so a wrongly worded text never reads beyond its arguments.
std::u16string FormatPrintFooter(std::u16string_view format, std::u16string_view signer, const UtcDay& day);

// The footer of a run's findings: empty unless both the signer and the qualified lists have a
// line; text 74 when the first qualified line is verification text 24, else text 75, each
// with the first signer and the day.
std::u16string PrintFooterOf(const VerifyResult& result, const UtcDay& day);

// The footer of a document several verified signatures cover: each signer's footer as above, in
// the order given, one a line, a signer's line told once; empty when none has one.
std::u16string PrintFooterOf(const std::vector<const VerifyResult*>& results, const UtcDay& day);

// Today's date in UTC.
UtcDay TodayUtc();
