// A small PKI made by openssl in a test's folder, under the test PKI's root: an authority whose
// name holds a serialNumber attribute, a comma and a plus sign in its values and UTF-8 letters,
// as national authorities' names do, and the certificates it issued with a negative serial
// number and with serial number 0. The folder is laid out as the test PKI is (root.crt,
// intermediate.crt for the authority, NAME.key, NAME.crt, NAME.der), so the helpers that sign
// and verify with the test PKI take it in its place.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunProcess.h"
#include "TempDir.h"

namespace namedissuer {

// The authority's name as openssl's -subj writes it.
inline constexpr char kAuthoritySubject[] =
    "/C=PL/O=Zaufanie, Sp. z o.o./OU=Podpis\\+Pieczęć/serialNumber=VATPL-5250000000"
    "/CN=KZ4 Test CA Zażółć";
inline constexpr char kAuthoritySerialNumber[] = "VATPL-5250000000";
inline constexpr char kNegativeSerial[] = "-0x1F2E3D4C5B6A";
inline constexpr char kNegativeSerialDecimal[] = "-34283457370986";

inline void RunOpenssl(const std::vector<std::string>& argv) {
  const kz4test::ProcessResult run = kz4test::RunProcess(argv);
  ASSERT_EQ(run.exitCode, 0) << run.err;
}

// The files root.crt, intermediate.{key,crt,der} (the authority, named authoritySubject as
// openssl's -subj writes it), negative.{key,crt,der} and zero.{key,crt,der} in the folder; the
// test PKI gives the root and its key.
inline std::filesystem::path MakeNamedIssuerPki(const std::filesystem::path& pki,
                                                const kz4test::TempDir& dir,
                                                const char* authoritySubject = kAuthoritySubject) {
  const std::filesystem::path out = dir.path() / "named-issuer";
  std::filesystem::create_directories(out);
  std::filesystem::copy_file(pki / "root.crt", out / "root.crt");
  const auto file = [&](const std::string& name) { return (out / name).string(); };
  std::ofstream(out / "ca.ext") << "basicConstraints=critical,CA:TRUE\n"
                                   "keyUsage=critical,keyCertSign,cRLSign\n";
  std::ofstream(out / "signer.ext") << "keyUsage=critical,digitalSignature,nonRepudiation\n";
  struct Issued {
    const char* stem;
    const char* subject;
    std::string issuer;  // stem of the issuing key and certificate
    const char* serial;
    const char* extensions;
  };
  const Issued made[] = {
      {"intermediate", authoritySubject, (pki / "root").string(), "0x4A5B", "ca.ext"},
      {"negative", "/C=PL/O=KZ4 Test/CN=Negative Serial", file("intermediate"), kNegativeSerial,
       "signer.ext"},
      {"zero", "/C=PL/O=KZ4 Test/CN=Serial Zero", file("intermediate"), "0", "signer.ext"},
  };
  for (const Issued& certificate : made) {
    const std::string stem = file(certificate.stem);
    RunOpenssl({"openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes", "-utf8", "-keyout",
                stem + ".key", "-subj", certificate.subject, "-out", stem + ".csr"});
    RunOpenssl({"openssl", "x509", "-req", "-in", stem + ".csr", "-CA", certificate.issuer + ".crt",
                "-CAkey", certificate.issuer + ".key", "-set_serial", certificate.serial, "-days",
                "30", "-extfile", file(certificate.extensions), "-out", stem + ".crt"});
    RunOpenssl({"openssl", "x509", "-in", stem + ".crt", "-outform", "DER", "-out",
                stem + ".der"});
  }
  return out;
}

// The certificate's issuer name as openssl writes it with the -nameopt flags.
inline std::string IssuerText(const std::filesystem::path& certificate, const std::string& flags) {
  const kz4test::ProcessResult run =
      kz4test::RunProcess({"openssl", "x509", "-in", certificate.string(), "-noout", "-issuer",
                           "-nameopt", flags});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string prefix = "issuer=";
  const std::string line = run.out.substr(0, run.out.find('\n'));
  EXPECT_TRUE(line.starts_with(prefix)) << line;
  return line.starts_with(prefix) ? line.substr(prefix.size()) : line;
}

// "#" and the hex of the DER string of the tag (0x13 PrintableString, 0x0C UTF8String) holding
// the text, as RFC 4514 writes a value in hex; the text is short (one length octet).
inline std::string HexDerString(unsigned char tag, const std::string& text) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex = "#";
  for (const unsigned char byte : std::string(1, static_cast<char>(tag)) +
                                      static_cast<char>(text.size()) + text) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

}  // namespace namedissuer
