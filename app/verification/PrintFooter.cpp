/*
 * Builds the footer text from a run's findings and a day. A small reader of its own interprets the
 * printf-like format from the language texts, so a translated text is never handed to a real
 * printf. Any format that does not fit the expected arguments falls back to a fixed layout. For
 * several results the single footers are joined, without repeats, one to a line.
 */
#include "PrintFooter.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <vector>

#include "CurrentScreenTexts.h"

namespace {

constexpr int kQualifiedFooterText = 74;
constexpr int kNotQualifiedFooterText = 75;
constexpr int kQualifiedLineText = 24;

struct Conversion {
  bool leftAlign = false;
  bool zeroPad = false;
  size_t width = 0;
  char16_t kind = 0;
};

// Reads the conversion after a "%" at `at`; `at` ends past it. Nothing for a conversion the
// footer does not take.
std::optional<Conversion> ReadConversion(std::u16string_view format, size_t& at) {
  Conversion conversion;
  // Leading zeros are taken as flags here, so "%02d" reads as zero padding with width 2.
  while (at < format.size() && (format[at] == u'-' || format[at] == u'0')) {
    (format[at] == u'-' ? conversion.leftAlign : conversion.zeroPad) = true;
    ++at;
  }
  size_t digits = 0;
  while (at < format.size() && format[at] >= u'0' && format[at] <= u'9') {
    conversion.width = conversion.width * 10 + (format[at] - u'0');
    ++at;
    // A third digit ends the reading, which keeps the width at 99 or less and the fill small.
    if (++digits > 2) {
      return std::nullopt;
    }
  }
  // A precision fails here too, because the "." is neither of the two accepted letters.
  if (at >= format.size() || (format[at] != u's' && format[at] != u'd')) {
    return std::nullopt;
  }
  conversion.kind = format[at++];
  return conversion;
}

// The width is a minimum, so longer text is never cut. Left alignment wins over zero padding, and
// zeros go behind a minus sign: -5 at width 4 becomes "-005". For a text the zero flag is ignored
// and blanks are used.
std::u16string Padded(std::u16string text, const Conversion& conversion) {
  if (text.size() >= conversion.width) {
    return text;
  }
  const size_t fill = conversion.width - text.size();
  if (conversion.leftAlign) {
    return text + std::u16string(fill, u' ');
  }
  if (conversion.zeroPad && conversion.kind == u'd') {
    const bool negative = !text.empty() && text[0] == u'-';
    return negative ? u"-" + std::u16string(fill, u'0') + text.substr(1) : std::u16string(fill, u'0') + text;
  }
  return std::u16string(fill, u' ') + text;
}

std::u16string Number(int value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string FixedFooter(std::u16string_view signer, const UtcDay& day) {
  const Conversion twoDigits{false, true, 2, u'd'};
  return std::u16string(signer) + u" " + Padded(Number(day.year), {false, true, 4, u'd'}) + u"-" +
         Padded(Number(day.month), twoDigits) + u"-" + Padded(Number(day.day), twoDigits);
}

}  // namespace

// With "%s, %d-%02d-%02d", signer "A" and 7 March 2024 the result is "A, 2024-03-07".
std::u16string FormatPrintFooter(std::u16string_view format, std::u16string_view signer, const UtcDay& day) {
  // The arguments in the order the format must take them.
  const std::vector<std::u16string> arguments = {std::u16string(signer), Number(day.year), Number(day.month),
                                                 Number(day.day)};
  const char16_t kinds[] = {u's', u'd', u'd', u'd'};
  std::u16string out;
  // Indexes both the arguments and their kinds, so the two lists must keep the same order and
  // length.
  size_t used = 0;
  for (size_t at = 0; at < format.size();) {
    if (format[at] != u'%') {
      out += format[at++];
      continue;
    }
    ++at;
    if (at < format.size() && format[at] == u'%') {
      out += u'%';
      ++at;
      continue;
    }
    const std::optional<Conversion> conversion = ReadConversion(format, at);
    // The bound is tested before kinds[used] is read; a fifth conversion therefore ends in the
    // fixed form.
    if (!conversion || used >= arguments.size() || conversion->kind != kinds[used]) {
      return FixedFooter(signer, day);
    }
    out += Padded(arguments[used++], *conversion);
  }
  // Too few conversions also count as a misfit: "%s" alone would lose the date.
  return used == arguments.size() ? out : FixedFooter(signer, day);
}

std::u16string PrintFooterOf(const VerifyResult& result, const UtcDay& day) {
  if (result.signerSubject.empty() || result.qualified.empty()) {
    return {};
  }
  const auto& texts = g_pScreenTexts[ScreenTextKind::PropertyEasyVerify];
  // The qualification is judged by comparing texts, so the finding must have been written with the
  // same wording as the current texts.
  const bool qualified = result.qualified.front() == texts[kQualifiedLineText].text;
  const int format = qualified ? kQualifiedFooterText : kNotQualifiedFooterText;
  return FormatPrintFooter(texts[format].text, result.signerSubject.front(), day);
}

std::u16string PrintFooterOf(const std::vector<const VerifyResult*>& results, const UtcDay& day) {
  std::vector<std::u16string> lines;
  // A null result and one without a footer are both skipped. Repeats are found by the finished
  // line, so the same signer with the same format appears once.
  for (const VerifyResult* result : results) {
    const std::u16string line = result != nullptr ? PrintFooterOf(*result, day) : std::u16string();
    if (!line.empty() && std::find(lines.begin(), lines.end(), line) == lines.end()) {
      lines.push_back(line);
    }
  }
  std::u16string footer;
  for (const std::u16string& line : lines) {
    footer += (footer.empty() ? u"" : u"\n") + line;
  }
  return footer;
}

UtcDay TodayUtc() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  // The C library counts years from 1900 and months from 0: 124 and 2 stand for March 2024.
  return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday};
}
