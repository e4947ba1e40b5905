#include "CommandLine.h"

#include <cstring>

#include "Utf.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: korvandel [FILE [MODE] | LOG | --help]\n"
    "\n"
    "  korvandel              opens the signing page\n"
    "  korvandel FILE         opens FILE on the signature verification page\n"
    "  korvandel FILE MODE    MODE 1 to 5: opens FILE on the signing page, as document kind\n"
    "                         MODE - 1; MODE 6: opens FILE on the verification page\n"
    "  korvandel LOG          writes the program log (and ends the user's own \"cmd.exe\"\n"
    "                         processes)\n"
    "  korvandel --help       prints this text and ends\n"
    "\n"
    "The arguments are read as one text joined by blanks: a text that ends in a blank and one\n"
    "digit 1 to 6 is FILE MODE; one pair of double quotes around FILE is removed.\n";

}  // namespace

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

bool IsHelpRequest(int argc, const char* const* argv) {
  return argc == 2 && std::strcmp(argv[1], "--help") == 0;
}

std::string_view CommandLineHelp() { return kHelp; }
