// Signs for the walk through the program (check-program-verdicts.sh) as the engine signs for a
// user: with a certificate of the user's "MY" store (KZ4_STORE_DIR), found by its thumbprint.
//   program-walk-signer bes THUMBPRINT OUT          a XAdES-BES over a small invoice
//   program-walk-signer t THUMBPRINT TSA_URL OUT    a XAdES-T stamped by the authority at TSA_URL
//   program-walk-signer xl IN OUT                   IN extended to X-L with the answers of today
// Exit status 0 when OUT was written; 1 with the engine's reason on standard error otherwise.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "KZ4XAdES.h"

namespace {

constexpr char kInvoice[] = "<Faktura><Kwota>12.50</Kwota></Faktura>";

int Refused(KZ4XAdES& x, const char* step) {
  uint32_t size = 0;
  std::string reason;
  if (x.GetLastErrorDescription(&size, nullptr) == 1 && size > 0) {
    reason.resize(size);
    x.GetLastErrorDescription(&size, reason.data());
    reason.resize(size - 1);
  }
  std::fprintf(stderr, "program-walk-signer: %s refused (%u): %s\n", step, x.GetLastError(),
               reason.c_str());
  return 1;
}

int Written(KZ4XAdES& x, const char* path) {
  uint32_t size = 0;
  if (!x.GetSigned(nullptr, &size, 1)) {
    return Refused(x, "GetSigned");
  }
  std::string text(size + 1, '\0');
  if (!x.GetSigned(text.data(), &size, 1)) {
    return Refused(x, "GetSigned");
  }
  text.resize(size);
  std::ofstream out(path, std::ios::binary);
  out << text;
  return out.good() ? 0 : 1;
}

int SignBes(const char* thumbprint, const char* out) {
  KZ4XAdES x;
  if (!x.SetXMLToSign(1, "", kInvoice) || !x.SetCertificateSHA1_2(thumbprint)) {
    return Refused(x, "SetCertificateSHA1_2");
  }
  return x.SignEx(0, "", "", 1, 0, 2) ? Written(x, out) : Refused(x, "SignEx");
}

int SignT(const char* thumbprint, const char* tsa, const char* out) {
  KZ4XAdES x;
  if (!x.SetXMLToSign(1, "", kInvoice) || !x.SetCertificateSHA1_2(thumbprint)) {
    return Refused(x, "SetCertificateSHA1_2");
  }
  return x.SignXadesT(0x10, nullptr, tsa, nullptr, nullptr) ? Written(x, out)
                                                            : Refused(x, "SignXadesT");
}

int ExtendToXl(const char* in, const char* out) {
  std::ifstream file(in, std::ios::binary);
  const std::string document((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  KZ4XAdES x;
  if (!x.SetSignatureFile(1, document.c_str())) {
    return Refused(x, "SetSignatureFile");
  }
  return x.AddXadesXL(0, "", 0, "") ? Written(x, out) : Refused(x, "AddXadesXL");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "bes" && argc == 4) {
    return SignBes(argv[2], argv[3]);
  }
  if (command == "t" && argc == 5) {
    return SignT(argv[2], argv[3], argv[4]);
  }
  if (command == "xl" && argc == 4) {
    return ExtendToXl(argv[2], argv[3]);
  }
  std::fputs(
      "usage: program-walk-signer bes THUMBPRINT OUT | t THUMBPRINT TSA_URL OUT | xl IN OUT\n",
      stderr);
  return 2;
}
