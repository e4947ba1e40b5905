// Shared by the archive time-stamp tests: a genuine signature with a signature time stamp and
// validation values, archived by SignXadesA against the loopback time-stamp server, and the
// checks of its stamps.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Base64Text.h"
#include "EngineTestText.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "TimeStampTestSupport.h"
#include "TrustedTestPki.h"

namespace archivetest {

namespace fs = std::filesystem;
using engtest::ErrorText;
using engtest::Signed;

inline constexpr char kUnsignedEnd[] = "</xades:UnsignedSignatureProperties>";

using engtest::ReplaceFirst;

// The first element with that qualified name at or after at, from its start tag to its end tag.
inline std::string Block(const std::string& text, const std::string& name, size_t at = 0) {
  const size_t start = text.find("<" + name, at);
  const std::string end = "</" + name + ">";
  const size_t stop = start == std::string::npos ? start : text.find(end, start);
  EXPECT_NE(stop, std::string::npos) << name;
  return stop == std::string::npos ? std::string() : text.substr(start, stop + end.size() - start);
}

// The text without its XML declaration, ready to be wrapped in another element.
inline std::string WithoutDeclaration(const std::string& text) {
  return text.rfind("<?xml", 0) == 0 ? text.substr(text.find("?>") + 2) : text;
}

class ArchiveStampFixture : public tstest::SignerTimeStampTest {
 protected:
  // An enveloping signature with a signature time stamp from the loopback server and, after it,
  // the signer's certificate and the intermediate's CRL as validation values.
  std::string StampedSignature(
      bool withValues = true,
      const char* object = "<faktura nr=\"7\"><kwota>1000 PLN</kwota></faktura>") {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SetXMLToSign(1, "", object)) << ErrorText(x);
    EXPECT_TRUE(x.Sign(0, 0)) << ErrorText(x);
    {
      const kz4test::TestPkiTrustedWhile trusted(m_pki);  // a stamp is written only so
      EXPECT_TRUE(x.XadesTSign(0, "", Url("signature").c_str(), nullptr, nullptr)) << ErrorText(x);
    }
    return withValues ? WithValidationValues(Signed(x)) : Signed(x);
  }

  // The stamped signature with the signer's certificate and the intermediate's CRL as
  // validation values after its unsigned properties.
  std::string WithValidationValues(const std::string& text) const {
    const auto base64 = [](const fs::path& file) {
      const std::string bytes = kz4test::ReadFileBytes(file);
      return BytesToBase64Text(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    };
    return ReplaceFirst(text, kUnsignedEnd,
                        "<xades:CertificateValues><xades:EncapsulatedX509Certificate>" +
                            base64(m_pki / "signer.der") +
                            "</xades:EncapsulatedX509Certificate></xades:CertificateValues>"
                            "<xades:RevocationValues><xades:CRLValues><xades:EncapsulatedCRLValue>" +
                            base64(m_pki / "crl-intermediate.crl.der") +
                            "</xades:EncapsulatedCRLValue></xades:CRLValues>"
                            "</xades:RevocationValues>" +
                            kUnsignedEnd);
  }

  // An enveloping signature of the object, without a time stamp.
  std::string Unstamped(const char* object) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetCertificateSHA1_2(m_thumbprint.c_str()));
    EXPECT_TRUE(x.SetXMLToSign(1, "", object)) << ErrorText(x);
    EXPECT_TRUE(x.Sign(0, 0)) << ErrorText(x);
    return Signed(x);
  }

  std::string Url(const std::string& tag) const { return tstest::Url(m_port, "/tsa/" + tag); }

  // The document after SignXadesA on a fresh object, the test PKI trusted while it stamps;
  // empty when it refuses.
  std::string Archived(const std::string& text, const std::string& address) {
    const kz4test::TestPkiTrustedWhile trusted(m_pki);
    KZ4XAdES x;
    if (!x.SignXadesA(1, text.c_str(), address.c_str(), nullptr, nullptr)) {
      ADD_FAILURE() << ErrorText(x);
      return {};
    }
    EXPECT_EQ(x.GetLastError(), KZ4ER_OK);
    return Signed(x);
  }

  // The document archived by the authority at the server's route (ending in "/"), which
  // SignXadesA refuses to write: its token over the same input in place of the test PKI's
  // authority's (tstest::StampedByRefusedAuthority).
  std::string ArchivedByRefused(const std::string& text, const std::string& route,
                                const std::string& tag) {
    return tstest::StampedByRefusedAuthority(
        m_port, m_dir, text, route, tag, [&](const std::string& url) -> std::optional<std::string> {
          const kz4test::TestPkiTrustedWhile trusted(m_pki);
          KZ4XAdES x;
          return x.SignXadesA(1, text.c_str(), url.c_str(), nullptr, nullptr)
                     ? std::optional(Signed(x))
                     : std::nullopt;
        });
  }

  // What archive stamp number archive of the signature (its number among the document's
  // Signature elements) covers (-1: a new one), as lxml reads it.
  std::string ArchiveInput(const std::string& document, int archive, int signature = 0) {
    const fs::path file = m_dir.WriteFile("archive-input.xml", document);
    return signtest::RunOk({KZ4_ARCHIVE_INPUT_CHECKER, file.string(), std::to_string(signature),
                            std::to_string(archive)});
  }

  // SHA-1 (upper-case hex) of ArchiveInput.
  std::string ExpectedImprint(const std::string& document, int archive, int signature = 0) {
    return tstest::Sha1Hex(ArchiveInput(document, archive, signature));
  }

  int32_t VerifyStamp(const std::string& document, int32_t index, std::string* text = nullptr) {
    KZ4XAdES x;
    EXPECT_TRUE(x.SetSignatureFile(1, document.c_str())) << ErrorText(x);
    const int32_t result = x.VerifyXadesT(index);
    if (text != nullptr) {
      *text = ErrorText(x);
    }
    return result;
  }
};

}  // namespace archivetest
