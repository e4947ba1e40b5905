// The analysis object's certificate status checks.
#include "AnalizeSign.h"

int AnalizeSign::VerifyCertificate(const std::u16string&) { return -1; }
int AnalizeSign::VerifyCertificateOffline(KZ4XAdES*, const std::vector<uint8_t>&) { return -1; }
int AnalizeSign::CheckCrl(int, const std::vector<uint8_t>&) { return -1; }
int AnalizeSign::InstallCrl(const std::vector<uint8_t>&) { return -1; }
int AnalizeSign::CheckOcsp(int, std::u16string&, const std::vector<uint8_t>&, std::u16string*) {
  return -1;
}
int AnalizeSign::GetOCSPFromServer(const std::u16string&, const std::vector<uint8_t>&,
                                   const std::vector<uint8_t>&, std::vector<uint8_t>&) {
  return -1;
}
int AnalizeSign::IsQualificate(const std::u16string&) { return 1; }
