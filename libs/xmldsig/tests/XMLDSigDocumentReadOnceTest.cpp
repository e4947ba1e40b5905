// A signature document given by address is read once, when it is loaded: counting, the signer's
// certificate, the verdict and a new signature all stand on the bytes that load read, even when
// the file is replaced afterwards or the server answers the next request with other bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "Base64.h"
#include "ErrorRecordText.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLDSig.h"
#include "ServedFile.h"
#include "SignatureCheckers.h"
#include "SignerStore.h"
#include "TempDir.h"
#include "TestEnv.h"
#include "VerificationFixtures.h"

namespace {

namespace fs = std::filesystem;

enum class Route { kText, kBase64, kFile, kHttp };

const char* RouteName(Route route) {
  switch (route) {
    case Route::kText:
      return "text";
    case Route::kBase64:
      return "base64";
    case Route::kFile:
      return "file://";
    case Route::kHttp:
      return "http://";
  }
  return "?";
}

// A document handed to SetSignatureFile on a route: the bytes `first` at the load, and `later`
// wherever the route can hold other bytes afterwards (the file replaced, the server's next answer).
class LoadedDocument {
 public:
  LoadedDocument(Route route, const std::string& first, const std::string& later, int httpPort)
      : m_route(route), m_later(later) {
    switch (route) {
      case Route::kText:
        m_mode = 1;
        m_data = first;
        break;
      case Route::kBase64:
        m_mode = 2;
        m_data = kz4::base64::Encode(
            std::span(reinterpret_cast<const uint8_t*>(first.data()), first.size()));
        break;
      case Route::kFile:
        m_file = m_dir.WriteFile("document.xml", first);
        m_data = "file://" + m_file.string();
        break;
      case Route::kHttp:
        m_served = std::make_unique<kz4test::ServedFile>("document.xml", first, later);
        m_data = "http://127.0.0.1:" + std::to_string(httpPort) + m_served->path();
        break;
    }
  }

  // SetSignatureFile on the route; then the file is replaced by the later bytes.
  bool Load(KZ4XMLDSig& object) {
    const bool loaded = object.SetSignatureFile(m_mode, m_data.c_str());
    if (m_route == Route::kFile) {
      m_dir.WriteFile("document.xml", m_later);
    }
    return loaded;
  }

 private:
  Route m_route;
  std::string m_later;
  int m_mode = 0;
  std::string m_data;
  kz4test::TempDir m_dir;
  fs::path m_file;
  std::unique_ptr<kz4test::ServedFile> m_served;
};

constexpr Route kRoutes[] = {Route::kText, Route::kBase64, Route::kFile, Route::kHttp};

class XMLDSigDocumentReadOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<fs::path> pki = kz4test::PkiDir();
    const std::optional<kz4test::HttpServerPorts> ports = kz4test::HttpPorts();
    if (!pki || !ports) {
      GTEST_SKIP() << "test PKI or loopback HTTP server missing (KZ4_TEST_ENV)";
    }
    m_pki = *pki;
    m_httpPort = ports->http;
  }

  std::string CertificateNumber(KZ4XMLDSig& verifier) {
    uint32_t length = 0;
    EXPECT_TRUE(verifier.GetCertificateNumber(0, nullptr, &length));
    std::string text(length, '\0');
    EXPECT_TRUE(verifier.GetCertificateNumber(0, text.data(), &length));
    text.resize(std::min<size_t>(length, text.size()));
    return text;
  }

  fs::path m_pki;
  int m_httpPort = 0;
};

// Loaded: the signer's signature over an edited amount. Later: signer-onhold's genuine one.
TEST_F(XMLDSigDocumentReadOnce, CountCertificateAndVerdictComeFromTheBytesLoaded) {
  const std::string genuine = kz4test::XmlsecSigned(m_pki, "signer", {});
  const std::string edited = kz4test::Replaced(genuine, "value ", "VALUE ");
  const std::string other = kz4test::XmlsecSigned(m_pki, "signer-onhold", {});
  ASSERT_FALSE(genuine.empty() || other.empty());
  const std::string signerCertificate = kz4test::WithoutBlanks(
      kz4test::Between(genuine, "<X509Certificate>", "</X509Certificate>"));
  for (const Route route : kRoutes) {
    SCOPED_TRACE(RouteName(route));
    LoadedDocument document(route, edited, other, m_httpPort);
    KZ4XMLDSig verifier;
    ASSERT_TRUE(document.Load(verifier)) << kz4test::ErrorRecordText(verifier);
    int count = -1;
    ASSERT_TRUE(verifier.GetNumberOfSignatures(&count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(kz4test::WithoutBlanks(CertificateNumber(verifier)), signerCertificate);
    bool valid = true;
    ASSERT_TRUE(verifier.VerifySignature(0, &valid)) << kz4test::ErrorRecordText(verifier);
    EXPECT_FALSE(valid) << "the edited amount loaded verified";
    EXPECT_EQ(kz4test::WithoutBlanks(CertificateNumber(verifier)), signerCertificate);
  }
}

// Sign envelopes its signature in the document loaded, which xmlsec1 then verifies.
TEST_F(XMLDSigDocumentReadOnce, SignSignsTheBytesLoaded) {
  const kz4test::SignerStore store(m_pki);
  const std::string shown = "<doc><amount>100 PLN</amount></doc>";
  const std::string other = "<doc><amount>900 PLN</amount></doc>";
  for (const Route route : kRoutes) {
    SCOPED_TRACE(RouteName(route));
    LoadedDocument document(route, shown, other, m_httpPort);
    KZ4XMLDSig signer;
    kz4test::SetSignerThumbprint(signer, store);
    ASSERT_TRUE(document.Load(signer)) << kz4test::ErrorRecordText(signer);
    ASSERT_TRUE(signer.Sign(KZ4XMLDSIG_ENVELOPED, KZ4XMLDSIG_KEYINFO_X509))
        << kz4test::ErrorRecordText(signer);
    const std::string text = kz4test::SignedText(signer);
    EXPECT_NE(text.find("100 PLN"), std::string::npos) << text;
    EXPECT_EQ(text.find("900 PLN"), std::string::npos) << text;
    kz4test::TempDir dir;
    EXPECT_EQ(kz4test::XmlsecVerify(dir.WriteFile("signed.xml", text), m_pki,
                                    KZ4XMLDSIG_KEYINFO_X509),
              "");
  }
}

}  // namespace
