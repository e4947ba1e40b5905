/*
 * Drives the openssl command line to make one EC key per object and then self-signed certificates
 * with it, in the object's own folder. Each certificate goes from a config file to a PEM file and
 * from there to a DER file, whose bytes are read back into memory. A failed command marks the test
 * as failed but does not stop the steps after it.
 */
#include "TestCertificates.h"

#include <gtest/gtest.h>

#include "RunProcess.h"

namespace kz4test {

std::string OpenSsl(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProcessResult result = RunProcess(argv, input);
  if (result.exitCode != 0) {
    ADD_FAILURE() << "openssl " << args.front() << " failed: " << result.err;
    return {};
  }
  return result.out;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  const std::string bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// m_key is built from m_dir's path, so m_dir has to stay declared before it in the class.
TestCertificates::TestCertificates() : m_key(m_dir.path() / "key.pem") {
  OpenSsl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
           m_key.string()});
}

MadeCertificate TestCertificates::Make(const std::string& name, const std::string& subject,
                                       const std::string& extensions,
                                       const std::string& serialHex) {
  // The attribute 1.2.3.4 gets a name here only; the library under test does not know it.
  const std::string config =
      "oid_section = new_oids\n[new_oids]\nkz4TestAttr = 1.2.3.4\n"
      "[req]\ndistinguished_name = dn\nx509_extensions = ext\n[dn]\n[ext]\n" +
      extensions + "\n";
  // The name picks all three file names, so a repeated name writes over the earlier PEM and DER.
  const auto configPath = m_dir.WriteFile(name + ".cnf", config);
  MadeCertificate made;
  made.pem = m_dir.path() / (name + ".pem");
  const auto derPath = m_dir.path() / (name + ".der");
  OpenSsl({"req", "-x509", "-config", configPath.string(), "-key", m_key.string(), "-out",
           made.pem.string(), "-days", "2", "-set_serial", "0x" + serialHex, "-utf8",
           "-multivalue-rdn", "-subj", subject});
  OpenSsl({"x509", "-in", made.pem.string(), "-outform", "DER", "-out", derPath.string()});
  made.der = ReadBytes(derPath);
  return made;
}

}  // namespace kz4test
