// Build step: writes text.dat from the text source. Usage: kz4_text_dat_generator SOURCE OUTPUT.
// The output is written beside its final name and renamed over it, so a failed run never leaves
// a partial text.dat.
#include <cstdio>
#include <string>

#include "GeneratedFiles.h"
#include "TextDatWriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT\n", argv[0]);
    return 2;
  }
  kz4::texts::TextSource source;
  std::string error;
  if (!kz4::texts::ReadTextSourceFile(argv[1], source, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::vector<unsigned char> bytes = kz4::texts::BuildTextDat(source);
  if (!kz4::texts::WriteGeneratedFile(
          argv[2], std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
