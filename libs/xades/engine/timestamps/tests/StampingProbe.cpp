// Runs one stamping member of the engine over a signature file and writes the document it
// stored, so that a test can run the member in a process whose clock it set (faketime) and hold
// a signature stamped at that moment:
//   KZ4StampingProbe t SIGNATURE OUT ADDRESS
//   KZ4StampingProbe a SIGNATURE OUT ADDRESS NAME FILEADDRESS
// "t" adds a signature time stamp (XadesTSign), "a" an archive time stamp (XadesASign), the
// signed file NAME given by its "file://" address. Exit 0 when written; 1 with the record's code
// and text on standard error when the member failed; 2 for a bad command line or file.
#include <cstdint>
#include <cstdio>
#include <fstream>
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
  if (!x.GetSigned(text.data(), &size, 1)) {
    return {};
  }
  text.resize(size);
  return text;
}

int Failed(KZ4XAdES& x, const char* member) {
  uint32_t size = 0;
  std::string text;
  if (x.GetLastErrorDescription(&size, nullptr) == 1 && size > 0) {
    text.assign(size, '\0');
    x.GetLastErrorDescription(&size, text.data());
    text.resize(size - 1);
  }
  std::fprintf(stderr, "%s failed: %08X %s\n", member, x.GetLastError(), text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "";
  if (!((kind == "t" && argc == 5) || (kind == "a" && argc == 7))) {
    std::fprintf(stderr,
                 "usage: %s t SIGNATURE OUT ADDRESS | a SIGNATURE OUT ADDRESS NAME FILEADDRESS\n",
                 argv[0]);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::stringstream signature;
  signature << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  KZ4XAdES x;
  if (!x.SetSignatureFile(1, signature.str().c_str())) {
    return Failed(x, "SetSignatureFile");
  }
  if (kind == "t" && !x.XadesTSign(0, "", argv[4], nullptr, nullptr)) {
    return Failed(x, "XadesTSign");
  }
  if (kind == "a") {
    const std::string address = argv[6];
    if (!x.SetFileContent(0, argv[5], reinterpret_cast<const unsigned char*>(address.data()),
                          static_cast<uint32_t>(address.size()))) {
      return Failed(x, "SetFileContent");
    }
    if (!x.XadesASign(0, "", argv[4], nullptr, nullptr)) {
      return Failed(x, "XadesASign");
    }
  }
  const std::string stored = Stored(x);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << stored;
  out.close();
  if (stored.empty() || !out) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    return 2;
  }
  return 0;
}
