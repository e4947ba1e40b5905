// One engine error told four ways: its code in hexadecimal, the engine's own description, the
// program's fixed text for the code, and the line the report and the result list show.
#pragma once

#include <cstdint>
#include <string>

struct ErrorDescription {
  std::u16string hexCode;      // lower case, no prefix, no leading zeros
  std::u16string libraryText;  // the engine's description, plain
  std::u16string tableText;    // ErrorCodeText, or the resolver text (see DescribeError)
  std::u16string html;         // "<br> - library<br> - table (code)", texts HTML-escaped
  // What the screens show: the program's own words for the code in the screen's language
  // (EngineReasonText), or the resolver text.
  std::u16string reasonText;
};

// The engine's description when it could not resolve a reference's address.
inline constexpr char16_t kUrlResolverFailure[] = u"An error occurred in TXFMURL when resolving URL";

// Builds the four texts of a code. When the library text is exactly kUrlResolverFailure, the
// table text is resolverText (the analysis object's language text for a missing file) instead of
// the code's fixed text. The html line is empty of the library part when libraryText is empty.
ErrorDescription DescribeError(uint32_t code, const std::u16string& libraryText,
                               const std::u16string& resolverText);

// "&", "<", ">" and '"' as HTML entities, every other character unchanged.
std::u16string HtmlEscaped(const std::u16string& text);
