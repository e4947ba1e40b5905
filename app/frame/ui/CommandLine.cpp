#include "CommandLine.h"

#include "Utf.h"

CommandLineRequest ParseCommandLine(std::u16string_view text) {
  CommandLineRequest request;
  if (text.size() <= 2) {
    return request;
  }
  const char16_t last = text.back();
  if (text[text.size() - 2] == u' ' && last >= u'1' && last <= u'6') {
    request.shellMode = last - u'0';
    request.path = std::u16string(text.substr(0, text.size() - 2));
    return request;
  }
  if (text == u"LOG") {
    request.logSwitch = true;
    request.path = u"LOG";
    return request;
  }
  request.shellMode = 6;
  if (text.front() == u'"' && text.back() == u'"') {
    text = text.substr(1, text.size() - 2);
  }
  request.path = std::u16string(text);
  return request;
}

std::u16string CommandLineText(int argc, const char* const* argv) {
  std::u16string text;
  for (int index = 1; index < argc; ++index) {
    if (index > 1) {
      text += u' ';
    }
    text += kz4::text::ToUtf16Lenient(argv[index]);
  }
  return text;
}
