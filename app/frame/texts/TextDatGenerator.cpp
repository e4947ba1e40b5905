// Build step: writes text.dat from the text source. Usage: kz4_text_dat_generator SOURCE OUTPUT.
// The output is written beside its final name and renamed over it, so a failed run never leaves
// a partial text.dat.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TextDatWriter.h"
#include "TextSource.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream content;
  if (in.is_open()) {
    content << in.rdbuf();
  }
  if (!in.is_open() || in.bad()) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  kz4::texts::TextSource source;
  std::string error;
  if (!kz4::texts::TextSource::Read(content.str(), source, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::vector<unsigned char> bytes = kz4::texts::BuildTextDat(source);
  const std::filesystem::path output = argv[2];
  std::filesystem::path temporary = output;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot be written\n", temporary.c_str());
      return 1;
    }
  }
  std::error_code renamed;
  std::filesystem::rename(temporary, output, renamed);
  if (renamed) {
    std::fprintf(stderr, "%s: %s\n", output.c_str(), renamed.message().c_str());
    return 1;
  }
  return 0;
}
