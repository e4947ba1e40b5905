// A stand-in for the main program in tests: writes its arguments, one per line after the count,
// and its working folder into "started.txt" of its working folder (written beside it first and
// renamed, so a reader never sees half of it).
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  std::string text = std::to_string(argc) + "\n";
  for (int index = 0; index < argc; ++index) {
    text += std::string(argv[index]) + "\n";
  }
  char folder[4096];
  text += ::getcwd(folder, sizeof folder) != nullptr ? folder : "?";
  text += "\n";
  std::FILE* out = std::fopen("started.tmp", "wb");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
    return 1;
  }
  return std::rename("started.tmp", "started.txt") == 0 ? 0 : 1;
}
