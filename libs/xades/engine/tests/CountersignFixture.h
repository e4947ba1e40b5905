// Shared by the countersignature tests: the test PKI's signer in a temporary store, genuine
// signatures made by the engine, countersigned by it, and the outside checks (xmlsec1, xadesjs).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestText.h"
#include "KZ4XAdES.h"
#include "KZ4XMLSignTestSupport.h"
#include "RunProcess.h"
#include "TempDir.h"
#include "TestEnv.h"

namespace countersign {

using engtest::ErrorText;
using engtest::Signed;

// The text between the first occurrence of `from` at or after `at` and the next `to`.
inline std::string Between(const std::string& text, const std::string& from, const std::string& to,
                           size_t at = 0) {
  const size_t start = text.find(from, at);
  if (start == std::string::npos) {
    return {};
  }
  const size_t end = text.find(to, start + from.size());
  return end == std::string::npos ? std::string()
                                  : text.substr(start + from.size(), end - start - from.size());
}

using engtest::ReplaceFirst;

class Countersigning : public signtest::SignerStoreTest {
 protected:
  // A BES signature of one embedded XML document, enveloping, with the hash for both selectors.
  std::string SignDocument(uint32_t hash, const std::string& content = "<a>1</a>",
                           const std::string& earlier = {}) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES | KZ4XADES_HASH_SIGNATURE, hash));
    EXPECT_TRUE(x.SetXMLToSign(1, "", content.c_str()));
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    uint32_t options = 1;
    if (!earlier.empty()) {
      EXPECT_TRUE(x.SetSignatureFile(1, earlier.c_str())) << ErrorText(x);
      options |= 4;
    }
    EXPECT_TRUE(x.SignEx(0, "", "", options, 0, 2)) << ErrorText(x);
    return Signed(x);
  }

  // Countersigns the signature with the Id in the document; the new document, and the new
  // countersignature's Id in newId.
  std::string Countersign(const std::string& document, const std::string& id, uint32_t hash,
                          std::string& newId, int32_t commitment = 0) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetHashType(KZ4XADES_HASH_REFERENCES | KZ4XADES_HASH_SIGNATURE, hash));
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << ErrorText(x);
    const int32_t before = x.GetCountersignedChildren(id.c_str(), 0);
    EXPECT_EQ(x.SignCountersigned(id.c_str(), 0, m_thumbprint.c_str(), commitment), 0)
        << ErrorText(x);
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    const int32_t after = x.GetCountersignedChildren(id.c_str(), 0);
    EXPECT_EQ(after, before + 1);
    const char* last = x.GetCountersignedIdChild(id.c_str(), after - 1, 0);
    newId = last == nullptr ? std::string() : std::string(last);
    return Signed(x);
  }

  // VerifyCountersigned on the document, and the error code it leaves.
  static int32_t VerifyIn(const std::string& document, const std::string& id,
                          uint32_t* codeOut = nullptr) {
    KZ4XAdES x;
    if (!x.SetSignatureFile(1, document.c_str())) {
      ADD_FAILURE() << "not loaded: " << ErrorText(x);
      return 99;
    }
    const int32_t result = x.VerifyCountersigned(id.c_str());
    if (codeOut != nullptr) {
      *codeOut = x.GetLastError();
    }
    return result;
  }

  static bool VerifySignatureIn(const std::string& document, int32_t index) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str()));
    return x.VerifySignature(index, nullptr);
  }

  // xmlsec1's verdict on the signature with the Id (SignatureValue Ids declared as Ids too).
  kz4test::ProcessResult Xmlsec(const std::string& document, const std::string& id) {
    const auto file = m_dir.WriteFile("xmlsec-" + id + ".xml", document);
    return signtest::XmlsecVerify(
        m_pki, file, id, {"--id-attr:Id", std::string(signtest::kDsigNs) + ":SignatureValue"});
  }

  // xadesjs's verdict on every signature of the document: 0 all valid, 77 not installed.
  kz4test::ProcessResult Xadesjs(const std::string& document) {
    const auto file = m_dir.WriteFile("xadesjs.xml", document);
    return kz4test::RunProcess(
        {"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "verify-xadesjs.mjs", file.string()});
  }

  kz4test::TempDir m_dir;
};

}  // namespace countersign
