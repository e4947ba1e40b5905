// Delegated OCSP responders of a test's own, made at test time: a responder certificate with
// dates, id-pkix-ocsp-nocheck and distribution point of the test's choosing, the issuer's list
// of its responders that revokes one, and what `openssl ocsp -verify` says of an answer.
#pragma once

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CarriedOcspEdits.h"
#include "RunProcess.h"

namespace delegated {

namespace fs = std::filesystem;

// The common name every responder made here carries.
inline constexpr char kResponderName[] = "Delegated Test Responder";
// The distribution point of the issuer's list of its responders.
inline constexpr char kRespondersListUri[] = "http://127.0.0.1/crl/responders.crl";

// A responder of the issuer for OCSP signing, valid from `from` to `to`, with or without
// id-pkix-ocsp-nocheck, naming crlPoint (a config value such as "URI:...") when given.
inline carriedocsp::Made Responder(X509* issuer, EVP_PKEY* issuerKey, std::time_t from, std::time_t to,
                                   bool nocheck, long serial, const char* crlPoint = nullptr) {
  carriedocsp::Made made;
  made.key.reset(EVP_RSA_gen(2048));
  made.certificate.reset(X509_new());
  X509* c = made.certificate.get();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  X509_time_adj_ex(X509_getm_notBefore(c), 0, 0, &from);
  X509_time_adj_ex(X509_getm_notAfter(c), 0, 0, &to);
  kz4::openssl::Owned<X509_NAME, X509_NAME_free> name(X509_NAME_new());
  X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(kResponderName),
                             -1, -1, 0);
  X509_set_subject_name(c, name.get());
  X509_set_issuer_name(c, X509_get_subject_name(issuer));
  X509_set_pubkey(c, made.key.get());
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, c, nullptr, nullptr, 0);
  const char* const extensions[][2] = {
      {"basicConstraints", "critical,CA:FALSE"},
      {"keyUsage", "critical,digitalSignature"},
      {"extendedKeyUsage", "OCSPSigning"},
      {"noCheck", nocheck ? "ignored" : nullptr},
      {"crlDistributionPoints", crlPoint},
  };
  for (const auto& [extension, value] : extensions) {
    if (value != nullptr) {
      X509_EXTENSION* made_extension = X509V3_EXT_conf(nullptr, &context, extension, value);
      X509_add_ext(c, made_extension, -1);
      X509_EXTENSION_free(made_extension);
    }
  }
  if (X509_sign(c, issuerKey, EVP_sha256()) <= 0) {
    return {};
  }
  unsigned char* out = nullptr;
  const int length = i2d_X509(c, &out);
  made.der.assign(out, out + (length > 0 ? length : 0));
  OPENSSL_free(out);
  return made;
}

inline void WritePem(const fs::path& path, const std::vector<X509*>& certificates) {
  kz4::openssl::BioPtr bio(BIO_new_file(path.c_str(), "w"));
  for (X509* certificate : certificates) {
    PEM_write_bio_X509(bio.get(), certificate);
  }
}

inline void WriteDer(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A two-digit-year time of openssl's CA databases.
inline std::string DatabaseTime(std::time_t moment) {
  std::tm calendar{};
  char text[16] = {};
  gmtime_r(&moment, &calendar);
  std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &calendar);
  return text;
}

// The issuer's list of its responders (an issuing distribution point of kRespondersListUri, so
// it speaks for no other certificate), made by `openssl ca` in the folder: it names the serial
// (hexadecimal) revoked three hours before `now` for keyCompromise, and is dated two hours before
// `now` (in force when an answer made now was produced). The PEM and DER files, or empty paths
// when openssl failed.
struct RespondersList {
  fs::path pem;
  fs::path der;
};
inline RespondersList RevokingList(const fs::path& folder, const fs::path& issuerCrt, const fs::path& issuerKey,
                                   const std::string& serial, std::time_t now) {
  constexpr std::time_t kYear = 365 * 86400;
  std::ofstream(folder / "index.txt") << "R\t" << DatabaseTime(now + kYear) << "\t" << DatabaseTime(now - 3 * 3600)
                                      << ",keyCompromise\t" << serial << "\tunknown\t/CN=" << kResponderName << "\n";
  std::ofstream(folder / "crlnumber") << "2000\n";
  std::ofstream(folder / "ca.cnf") << "[ca]\ndefault_ca=c\n[c]\ndatabase=" << (folder / "index.txt").string()
                                   << "\ncrlnumber=" << (folder / "crlnumber").string()
                                   << "\ncertificate=" << issuerCrt.string() << "\nprivate_key=" << issuerKey.string()
                                   << "\ndefault_md=sha256\ndefault_crl_days=7\n"
                                   << "[responders]\nauthorityKeyIdentifier=keyid:always\n"
                                   << "issuingDistributionPoint=critical,@idp\n[idp]\n"
                                   << "fullname=URI:" << kRespondersListUri << "\n";
  const RespondersList list{folder / "responders.crl", folder / "responders.crl.der"};
  const bool made =
      kz4test::RunProcess({"openssl", "ca", "-batch", "-config", (folder / "ca.cnf").string(), "-gencrl",
                           "-crlexts", "responders", "-crl_lastupdate", DatabaseTime(now - 2 * 3600), "-out",
                           list.pem.string()})
              .exitCode == 0 &&
      kz4test::RunProcess({"openssl", "crl", "-in", list.pem.string(), "-outform", "DER", "-out", list.der.string()})
              .exitCode == 0;
  return made ? list : RespondersList{};
}

// What `openssl verify -crl_check -extended_crl` says of the certificate (PEM) under the root
// with the intermediate and the list: "OK", "revoked" or "other".
inline std::string OpensslVerifySays(const fs::path& root, const fs::path& intermediate, const fs::path& crlPem,
                                     const fs::path& leaf) {
  const kz4test::ProcessResult result = kz4test::RunProcess(
      {"openssl", "verify", "-no-CApath", "-no-CAstore", "-crl_check", "-extended_crl", "-CAfile", root.string(),
       "-untrusted", intermediate.string(), "-CRLfile", crlPem.string(), leaf.string()});
  if (result.exitCode == 0) {
    return "OK";
  }
  return (result.out + result.err).find("certificate revoked") != std::string::npos ? "revoked" : "other";
}

// What `openssl ocsp -verify` says of the answer (DER) with the root as the one trusted
// certificate and `others` offered beside the answer's own: "OK" or "refused".
inline std::string OpensslOcspSays(const fs::path& folder, const std::vector<unsigned char>& answer,
                                   const fs::path& root, const std::vector<X509*>& others) {
  static int made = 0;
  const std::string tag = std::to_string(++made);
  const fs::path respin = folder / ("answer-" + tag + ".der");
  const fs::path offered = folder / ("others-" + tag + ".pem");
  WriteDer(respin, answer);
  WritePem(offered, others);
  const kz4test::ProcessResult result =
      kz4test::RunProcess({"openssl", "ocsp", "-respin", respin.string(), "-CAfile", root.string(), "-verify_other",
                           offered.string(), "-no-CApath", "-no-CAstore"});
  return (result.out + result.err).find("Response verify OK") != std::string::npos ? "OK" : "refused";
}

}  // namespace delegated
