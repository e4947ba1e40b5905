// Signature documents made at test time for the analysis object's tests: by the engine with the
// test PKI's signer (in a store of the test's own), by xadesjs and by xmlsec1.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "EngineTestText.h"
#include "KZ4XAdES.h"
#include "KZ4XMLSignTestSupport.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TrustedTestPki.h"

namespace verifytest {

namespace fs = std::filesystem;

inline constexpr int kXadesjsMissing = 77;

// A file to sign by reference: the name the reference carries and the file's path.
struct ReferencedFile {
  std::string referenceName;
  fs::path path;
};

class SignedFixtures : public signtest::SignerStoreTest {
 protected:
  // A XAdES-BES (form 0) or EPES with an implied policy (form 4) and a commitment type,
  // enveloping one embedded XML document and referencing the files.
  std::string EngineSigned(const std::vector<ReferencedFile>& files, uint32_t form = 0,
                           int32_t commitment = 0) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetXMLToSign(1, "", "<Faktura><Kwota>12.50</Kwota></Faktura>"));
    for (const ReferencedFile& file : files) {
      EXPECT_TRUE(x.SetFileToSign(5, file.referenceName.c_str(),
                                  ("file://" + file.path.string()).c_str()))
          << file.referenceName << ": " << engtest::ErrorText(x);
    }
    if (commitment != 0) {
      EXPECT_GE(x.SetCommitmentType(commitment), 0);
    }
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SignEx(0, "", "", 1, form, 2)) << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  // Two signatures in one document: the second added to the first's document.
  std::string TwoEngineSignatures() {
    const std::string first = EngineSigned({});
    KZ4XAdES x;
    EXPECT_TRUE(x.SetXMLToSign(1, "", "<Zalacznik>2</Zalacznik>"));
    EXPECT_TRUE(x.SetSignatureFile(1, first.c_str())) << engtest::ErrorText(x);
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SignEx(0, "", "", 1 | 4, 0, 2)) << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  // The document with a signature time stamp of the loopback authority under the tag, made in
  // stores that trust the authority (SignXadesT keeps no stamp of an authority it cannot trust);
  // the test's own stores stay as they are.
  std::string Stamped(const std::string& document, int port, const std::string& tag) {
    const kz4test::TestPkiTrustedWhile trusted(m_pki);
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/tsa/" + tag;
    EXPECT_TRUE(x.SignXadesT(0x20, nullptr, url.c_str(), nullptr, nullptr))
        << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  // The document with an archive time stamp of the loopback authority under the tag, made in
  // stores that trust the authority, as Stamped.
  std::string ArchiveStamped(const std::string& document, int port, const std::string& tag) {
    const kz4test::TestPkiTrustedWhile trusted(m_pki);
    KZ4XAdES x;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/tsa/" + tag;
    EXPECT_TRUE(x.SignXadesA(1, document.c_str(), url.c_str(), nullptr, nullptr))
        << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  // The document's first signature countersigned by the test signer.
  std::string Countersigned(const std::string& document) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << engtest::ErrorText(x);
    EXPECT_EQ(x.SignCountersigned("", 0, m_thumbprint.c_str(), 0), 0) << engtest::ErrorText(x);
    return engtest::Signed(x);
  }

  // xadesjs's enveloped XAdES-BES; empty when xadesjs cannot be installed.
  std::string XadesjsSigned() {
    const fs::path output = m_dir.path() / "xadesjs-signed.xml";
    const kz4test::ProcessResult made = kz4test::RunProcess(
        {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "sign-xadesjs.mjs",
         (m_pki / "signer.p8.der").string(), (m_pki / "signer.der").string(), output.string()});
    if (made.exitCode == kXadesjsMissing) {
      return {};
    }
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return kz4test::ReadFileBytes(output);
  }

  // xmlsec1's plain enveloped XML-DSig signature with the signer's certificate in KeyInfo.
  std::string XmlsecSigned() {
    const std::string templateText =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Dokument><Tresc>Zażółć gęślą jaźń</Tresc>"
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
        "<Reference URI=\"\"><Transforms>"
        "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
        "</Transforms><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
        "<DigestValue/></Reference></SignedInfo><SignatureValue/>"
        "<KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></Signature></Dokument>";
    const fs::path input = m_dir.WriteFile("xmlsec.tmpl", templateText);
    const fs::path output = m_dir.path() / "xmlsec-signed.xml";
    const kz4test::ProcessResult signing = kz4test::RunProcess(
        {"xmlsec1", "--sign", "--privkey-pem",
         (m_pki / "signer.key").string() + "," + (m_pki / "signer.crt").string(), "--output",
         output.string(), input.string()});
    EXPECT_EQ(signing.exitCode, 0) << signing.err;
    return signing.exitCode == 0 ? kz4test::ReadFileBytes(output) : std::string();
  }

  kz4test::TempDir m_dir;
};

}  // namespace verifytest
