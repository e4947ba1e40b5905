// Runs one protected-value member of the engine from the folder it was copied into (the folder
// the outside library is looked up in) and prints what came back:
//   KZ4ProtectedValueProbe ACTION MODE SOURCEFILE
// ACTION is "check" or "decode" (long forms, MODE 0 with SOURCEFILE as a "file://" address, MODE
// 1 with its text) or "check-stored", "decode-stored" and "decode-check-stored" (short forms on
// the text loaded as the signature document). Prints "result=R error=CODE" per call, then the
// stored document after "document:".
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "KZ4XAdES.h"

namespace {

std::string Stored(KZ4XAdES& x) {
  uint32_t size = 0;
  if (!x.GetSigned(nullptr, &size, 1)) {
    return {};
  }
  std::string text(size + 1, '\0');
  x.GetSigned(text.data(), &size, 1);
  text.resize(size);
  return text;
}

void Print(KZ4XAdES& x, int32_t result) {
  std::printf("result=%d error=%08X\n", result, x.GetLastError());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s ACTION MODE SOURCEFILE\n", argv[0]);
    return 2;
  }
  const std::string action = argv[1];
  const int32_t mode = std::stoi(argv[2]);
  std::ifstream file(argv[3], std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  const std::string source = mode == 0 ? "file://" + std::string(argv[3]) : content.str();
  char first[] = "first";
  char second[] = "second";

  KZ4XAdES x;
  if (action == "check") {
    Print(x, x.IsSignatureCSPCode(mode, source.c_str()));
  } else if (action == "decode") {
    Print(x, x.DocodeOCSP(first, second, mode, source.c_str()));
  } else {
    if (!x.SetSignatureFile(1, content.str().c_str())) {
      std::fprintf(stderr, "not loaded\n");
      return 3;
    }
    if (action == "check-stored") {
      Print(x, x.IsSignatureCSPCode());
    } else {
      Print(x, x.DocodeOCSP(first, second));
      if (action == "decode-check-stored") {
        Print(x, x.IsSignatureCSPCode());
      }
    }
  }
  std::printf("document:%s", Stored(x).c_str());
  return 0;
}
