// Files of the verification page's chain verdicts, made at test time with openssl and xmlsec1
// from the test PKI: a certificate under the intermediate that may not issue certificates (an end
// entity) with a leaf it issued for the test signer's key, and xmlsec1's signatures carrying the
// certificates given in KeyInfo.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "RunProcess.h"

namespace verifypagetest {

// The common name of the end entity below, as the page names a certificate.
inline constexpr char16_t kEndEntityShownName[] = u"Koniec Łańcucha";

// What openssl made: the end entity (DER), and the leaf it issued (PEM).
struct EndEntityChain {
  std::filesystem::path endEntityDer;
  std::filesystem::path leafPem;
  bool made = false;
};

// Runs openssl with the arguments; true when it succeeded.
inline bool Openssl(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "openssl");
  return kz4test::RunProcess(arguments).exitCode == 0;
}

// Issues with the issuer's PEM certificate and key a certificate for the key (a random serial),
// valid 30 days from now, with the extension lines given; written as PEM to `out`.
inline bool IssueCertificate(const std::filesystem::path& issuerCrt, const std::filesystem::path& issuerKey,
                             const std::filesystem::path& key, const std::string& subject,
                             const std::string& extensions, const std::filesystem::path& out) {
  const std::filesystem::path csr = out.string() + ".csr";
  const std::filesystem::path ext = out.string() + ".ext";
  std::ofstream(ext) << extensions << "\n";
  return Openssl({"req", "-new", "-key", key.string(), "-subj", subject, "-utf8", "-out", csr.string()}) &&
         Openssl({"x509", "-req", "-in", csr.string(), "-CA", issuerCrt.string(), "-CAkey", issuerKey.string(),
                  "-days", "30", "-extfile", ext.string(), "-out", out.string()});
}

// An end entity of the test PKI's intermediate (CA:FALSE, no keyCertSign), named as given, and a
// leaf it issued for the test signer's key, in the folder.
inline EndEntityChain IssueUnderEndEntity(const std::filesystem::path& pki, const std::filesystem::path& folder,
                                          const std::string& subject = "/C=PL/O=KZ4 Test/CN=Koniec Łańcucha") {
  EndEntityChain chain{folder / "koniec.der", folder / "pod-koncem.pem"};
  const std::filesystem::path key = folder / "koniec.key";
  const std::filesystem::path pem = folder / "koniec.pem";
  chain.made =
      Openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key.string()}) &&
      IssueCertificate(pki / "intermediate.crt", pki / "intermediate.key", key,
                       subject,
                       "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature", pem) &&
      Openssl({"x509", "-in", pem.string(), "-outform", "DER", "-out", chain.endEntityDer.string()}) &&
      IssueCertificate(pem, key, pki / "signer.key", "/C=PL/O=KZ4 Test/CN=Podpisujący pod końcem",
                       "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation",
                       chain.leafPem);
  return chain;
}

// What openssl made for a chain below the test PKI's intermediate: each CA (DER, from the top
// down), and the leaf the last issued (PEM).
struct CaChain {
  std::vector<std::filesystem::path> casDer;
  std::filesystem::path leafPem;
  bool made = false;
};

// A CA without keyCertSign under the test PKI's intermediate, a proper CA under it, and a leaf
// that CA issued for the test signer's key, in the folder: the CA that may not issue sits one
// level above the signer's issuer.
inline CaChain IssueUnderRefusedCa(const std::filesystem::path& pki, const std::filesystem::path& folder) {
  const std::filesystem::path upperKey = folder / "gorny.key";
  const std::filesystem::path lowerKey = folder / "dolny.key";
  const std::filesystem::path upper = folder / "gorny.pem";
  const std::filesystem::path lower = folder / "dolny.pem";
  CaChain chain{{folder / "gorny.der", folder / "dolny.der"}, folder / "lisc.pem"};
  const std::string key[] = {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out"};
  chain.made =
      Openssl({key[0], key[1], key[2], key[3], key[4], key[5], upperKey.string()}) &&
      Openssl({key[0], key[1], key[2], key[3], key[4], key[5], lowerKey.string()}) &&
      IssueCertificate(pki / "intermediate.crt", pki / "intermediate.key", upperKey, "/C=PL/O=KZ4 Test/CN=Bez Podpisu",
                       "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,digitalSignature,cRLSign", upper) &&
      IssueCertificate(upper, upperKey, lowerKey, "/C=PL/O=KZ4 Test/CN=Pod Spodem",
                       "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign", lower) &&
      IssueCertificate(lower, lowerKey, pki / "signer.key", "/C=PL/O=KZ4 Test/CN=Podpisujący niżej",
                       "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation",
                       chain.leafPem) &&
      Openssl({"x509", "-in", upper.string(), "-outform", "DER", "-out", chain.casDer[0].string()}) &&
      Openssl({"x509", "-in", lower.string(), "-outform", "DER", "-out", chain.casDer[1].string()});
  return chain;
}

// A CA with the extensions given, named as given, that the issuer (PEM certificate and key)
// issued, and a leaf it issued for the test signer's key, named as given, in the folder.
inline CaChain IssueUnderCa(const std::filesystem::path& pki, const std::filesystem::path& folder,
                            const std::filesystem::path& issuerCrt, const std::filesystem::path& issuerKey,
                            const std::string& caSubject, const std::string& caExtensions,
                            const std::string& leafSubject) {
  const std::filesystem::path caKey = folder / "ca.key";
  const std::filesystem::path caPem = folder / "ca.pem";
  CaChain chain{{folder / "ca.der"}, folder / "leaf.pem"};
  chain.made =
      Openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", caKey.string()}) &&
      IssueCertificate(issuerCrt, issuerKey, caKey, caSubject, caExtensions, caPem) &&
      IssueCertificate(caPem, caKey, pki / "signer.key", leafSubject,
                       "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation",
                       chain.leafPem) &&
      Openssl({"x509", "-in", caPem.string(), "-outform", "DER", "-out", chain.casDer[0].string()});
  return chain;
}

// xmlsec1's enveloped XML-DSig signature over a small contract, made with the key, its KeyInfo
// carrying the certificates (PEM, the signer's first); false when xmlsec1 refused.
inline bool XmlsecSignature(const std::filesystem::path& key, const std::vector<std::filesystem::path>& certificates,
                            const std::filesystem::path& out) {
  const std::filesystem::path input = out.string() + ".tmpl";
  std::ofstream(input)
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Umowa><Tresc>Umowa nr 7/2026</Tresc>"
         "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
         "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
         "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
         "<Reference URI=\"\"><Transforms>"
         "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
         "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
         "<DigestValue/></Reference></SignedInfo><SignatureValue/>"
         "<KeyInfo><X509Data/></KeyInfo></Signature></Umowa>";
  std::string keyAndCertificates = key.string();
  for (const std::filesystem::path& certificate : certificates) {
    keyAndCertificates += "," + certificate.string();
  }
  return kz4test::RunProcess({"xmlsec1", "--sign", "--privkey-pem", keyAndCertificates, "--output", out.string(),
                              input.string()})
             .exitCode == 0;
}

}  // namespace verifypagetest
