// The certificate line of the user's question as the host forms it from the "MY" store: a name
// holding a direction override or isolate, a line break or a line or paragraph separator is
// recorded with those characters percent-encoded, on one line, beside the thumbprint the page
// chose; a plain name in any script is recorded as it is.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <string>

#include "CertContext.h"
#include "FolderStore.h"
#include "RunProcess.h"
#include "WebHostPagePolicyFixture.h"

namespace {

using namespace activextest;

class WebHostCertificateLine : public WebHostPagePolicy {
 protected:
  // A self-signed certificate named `name`, put into "MY": its SHA-1 thumbprint in capitals.
  std::string StoredCertificate(const std::string& name, int number) {
    const fs::path pem = m_dir.path() / ("named-" + std::to_string(number) + ".pem");
    const fs::path key = m_dir.path() / ("named-" + std::to_string(number) + ".key");
    const kz4test::ProcessResult made = kz4test::RunProcess(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
         key.string(), "-out", pem.string(), "-days", "2", "-utf8", "-subj", "/CN=" + name});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    const kz4test::ProcessResult der = kz4test::RunProcess({"openssl", "x509", "-in", pem.string(), "-outform", "DER"});
    const auto certificate = kz4::certstore::CertContext::FromDer(std::vector<uint8_t>(der.out.begin(), der.out.end()));
    EXPECT_NE(certificate, nullptr);
    const auto store = kz4::certstore::FolderStore::Open("MY");
    EXPECT_NE(store, nullptr);
    if (certificate == nullptr || store == nullptr) {
      return {};
    }
    EXPECT_EQ(store->AddCertificate(certificate, nullptr), kz4::certstore::StoreResult::Ok);
    const kz4test::ProcessResult sha1 =
        kz4test::RunProcess({"openssl", "x509", "-in", pem.string(), "-noout", "-fingerprint", "-sha1"});
    std::string thumbprint = sha1.out.substr(sha1.out.find('=') + 1);
    thumbprint.erase(std::remove_if(thumbprint.begin(), thumbprint.end(), [](char c) { return c == ':' || c == '\n'; }),
                     thumbprint.end());
    return thumbprint;
  }
};

TEST_F(WebHostCertificateLine, TheNameIsRecordedOnOneLineAsItIsStored) {
  struct Row {
    const char* how;
    std::string name;
    std::string shown;
  };
  const Row rows[] = {
      {"a plain name in Polish", "Zażółć Gęślą", "Zażółć Gęślą"},
      {"a right-to-left override", "Jan \u202Efdp.exe", "Jan %E2%80%AEfdp.exe"},
      {"a left-to-right isolate", "Jan \u2066Kowalski\u2069", "Jan %E2%81%A6Kowalski%E2%81%A9"},
      {"a line break and a forged digest line", "Jan\nDocument digest (SHA-256): 000",
       "Jan%0ADocument digest (SHA-256): 000"},
      {"a line separator", "Jan\u2028Nowak", "Jan%E2%80%A8Nowak"},
      {"a paragraph separator", "Jan\u2029Nowak", "Jan%E2%80%A9Nowak"},
  };
  SetAnswers({});  // every question is refused: only what it showed counts here
  const auto host = StartHost();
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    const std::string thumbprint = StoredCertificate(row.name, ++number);
    ASSERT_EQ(thumbprint.size(), 40u);
    const qint64 handle = Create(*host, "KZ4ActiveX.KZ4XADES")["handle"].toInteger();
    ASSERT_EQ(CallMember(*host, handle, "SetCertificateSHA1", {QString::fromStdString(thumbprint)})["result"].toInt(), 0);
    ASSERT_EQ(CallMember(*host, handle, "SetXMLToSign", {1, QJsonValue(), kDocument})["result"].toInt(), 0);
    const size_t askedBefore = Asked().size();
    EXPECT_EQ(CallMember(*host, handle, "Sign", {0})["result"].toInt(), 1);
    const std::string asked = Asked().substr(askedBefore);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 1) << asked;
    EXPECT_NE(asked.find("\t" + row.shown + " (SHA-1 " + thumbprint + ")\t"), std::string::npos) << asked;
  }
  EXPECT_EQ(host->Finish(), 0);
}

}  // namespace
