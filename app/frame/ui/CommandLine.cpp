/*
 * Turns the program's arguments into a request: a file with a start mode, the log switch, or
 * nothing. A single argument and free text go through ParseText, while a clean FILE and MODE pair
 * is filled in directly. ParseArguments converts each argument strictly first, so the lenient
 * joining it falls back on meets only text that has already converted. NameFileFromFolder then
 * works on a finished request.
 */
#include "CommandLine.h"

#include <cstring>
#include <vector>

#include "Utf.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: korvandel [FILE [MODE] | LOG | --help]\n"
    "\n"
    "  korvandel              opens the signing page\n"
    "  korvandel FILE         opens FILE on the signature verification page\n"
    "  korvandel FILE MODE    MODE 1 to 5: opens FILE on the signing page with the document\n"
    "                         kind of that place in its list (1 any file, 2 contract or\n"
    "                         invoice, 3 tax declaration, 4 official decision, 5 normative\n"
    "                         act); MODE 6: opens FILE on the verification page\n"
    "  korvandel LOG          opens the signing page and writes the program log to\n"
    "                         Korvandel/korvandel_YYYY_MM_DD_hh_mm.log in your documents\n"
    "                         folder (XDG_DOCUMENTS_DIR)\n"
    "  korvandel --help       prints this text and ends\n"
    "\n"
    "One argument is one FILE, whatever blanks and digits its name holds; FILE and MODE are two\n"
    "arguments. More arguments are read as one text joined by blanks: a text that ends in a\n"
    "blank and one digit 1 to 6 is FILE MODE. One pair of double quotes around FILE is removed.\n"
    "A FILE whose name is not UTF-8 is not opened.\n";

bool IsModeDigit(std::u16string_view text) { return text.size() == 1 && text[0] >= u'1' && text[0] <= u'6'; }

CommandLineRequest ParseText(std::u16string_view text, bool readsMode) {
  CommandLineRequest request;
  // Guards the indexing below: from here on the text has at least three characters, so "a 1" still
  // leaves the path "a".
  if (text.size() <= 2) {
    return request;
  }
  // "a.xml 3" gives the path "a.xml" and mode 3, with quotes kept; "a.xml 7" falls through and is
  // a whole path to verify.
  if (readsMode && text[text.size() - 2] == u' ' && IsModeDigit(text.substr(text.size() - 1))) {
    const char16_t last = text.back();
    request.shellMode = last - u'0';
    request.path = std::u16string(text.substr(0, text.size() - 2));
    return request;
  }
  // shellMode stays 0 here, which is why NameFileFromFolder leaves this path alone.
  if (text == u"LOG") {
    request.logSwitch = true;
    request.path = u"LOG";
    return request;
  }
  request.shellMode = 6;
  // With three characters or more the two quotes are distinct, and at least one character remains
  // between them.
  if (text.front() == u'"' && text.back() == u'"') {
    text = text.substr(1, text.size() - 2);
  }
  request.path = std::u16string(text);
  return request;
}

}  // namespace

CommandLineRequest ParseCommandLine(std::u16string_view text) { return ParseText(text, true); }

CommandLineRequest ParseArguments(int argc, const char* const* argv) {
  std::vector<std::u16string> arguments;
  for (int index = 1; index < argc; ++index) {
    std::u16string argument;
    if (!kz4::text::Utf8ToUtf16(argv[index], argument)) {
      CommandLineRequest request;
      request.nameNotUtf8 = true;
      return request;
    }
    arguments.push_back(std::move(argument));
  }
  // Passing false keeps a file named "report 2" whole instead of reading mode 2 from it.
  if (arguments.size() == 1) {
    return ParseText(arguments[0], false);
  }
  // An empty first argument is left to the joined reading: "" and "3" become " 3", two characters,
  // which hands nothing over.
  if (arguments.size() == 2 && !arguments[0].empty() && IsModeDigit(arguments[1])) {
    CommandLineRequest request;
    request.shellMode = arguments[1][0] - u'0';
    request.path = arguments[0];
    return request;
  }
  return ParseCommandLine(CommandLineText(argc, argv));
}

void NameFileFromFolder(CommandLineRequest& request, std::u16string_view startFolder) {
  const std::u16string& path = request.path;
  if (request.shellMode == 0 || path.empty() || path.front() == u'/' ||
      path.find(u"://") != std::u16string::npos || startFolder.empty()) {
    return;
  }
  std::u16string whole(startFolder);
  if (whole.back() != u'/') {
    whole += u'/';
  }
  // path refers to request.path itself, so the joined text is built in full before it replaces it.
  request.path = whole + path;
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
  // The count is tested first, so argv[1] exists when it is compared.
  return argc == 2 && std::strcmp(argv[1], "--help") == 0;
}

std::string_view CommandLineHelp() { return kHelp; }
