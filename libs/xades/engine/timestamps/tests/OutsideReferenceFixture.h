// Shared by the tests of detached signatures that xmlsec1 makes over a file beside them: the
// signature template with one outside reference and the signer's signed properties, xmlsec1's
// signing and verification with the file the reference's URI names, and an engine object
// loaded with the signature and given the file in one of the ways a caller gives it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/ArchiveStampFixture.h"
#include "KZ4XAdES.h"
#include "RunProcess.h"
#include "tests/KZ4XMLSignatureChecksSupport.h"
#include "tests/OtherProducerTemplates.h"

namespace outsidefix {

namespace fs = std::filesystem;

// A Signature over the references and the signer's signed properties (signing time and the
// signer's certificate), for xmlsec1 to sign; its unsigned signature properties are empty.
inline std::string DetachedTemplate(const fs::path& pki, const std::string& references) {
  const std::string properties =
      "<ds:Object><xades:QualifyingProperties xmlns:xades=\"" + std::string(producerfix::kXades) +
      "\" Target=\"#S1\"><xades:SignedProperties Id=\"S1-SP\"><xades:SignedSignatureProperties>"
      "<xades:SigningTime>2026-01-01T00:00:00Z</xades:SigningTime>" +
      checkfix::SigningCertificate(checkfix::NamesOf(pki, "signer")) +
      "</xades:SignedSignatureProperties></xades:SignedProperties><xades:UnsignedProperties>"
      "<xades:UnsignedSignatureProperties></xades:UnsignedSignatureProperties>"
      "</xades:UnsignedProperties></xades:QualifyingProperties></ds:Object>";
  return checkfix::SignatureTemplate(
      references + checkfix::Reference("#S1-SP", {}, producerfix::kSignedPropertiesType),
      properties);
}

// How the verifier is given the outside document.
enum class Given { kByAddress, kBytes, kNothing };

// Gives the engine object the file under the name: registered by its address or by its bytes,
// or not at all.
inline void Give(KZ4XAdES& x, const std::string& name, Given given, const fs::path& file) {
  if (given == Given::kNothing) {
    return;
  }
  const std::string content =
      given == Given::kBytes ? kz4test::ReadFileBytes(file) : "file://" + file.string();
  EXPECT_TRUE(x.SetFileContent(given == Given::kBytes ? 1 : 0, name.c_str(),
                               reinterpret_cast<const unsigned char*>(content.data()),
                               static_cast<uint32_t>(content.size())))
      << engtest::ErrorText(x);
}

// An engine object loaded with the signature text and given the file under the name.
inline std::unique_ptr<KZ4XAdES> LoadedWith(const std::string& text, const std::string& name,
                                            Given given, const fs::path& file) {
  auto x = std::make_unique<KZ4XAdES>();
  EXPECT_TRUE(x->SetSignatureFile(1, text.c_str())) << engtest::ErrorText(*x);
  Give(*x, name, given, file);
  return x;
}

class OutsideReferenceFixture : public archivetest::ArchiveStampFixture {
 protected:
  // The template of the references (and the given signature form, when not the default one)
  // signed by xmlsec1 with the signer's key, each URI read from the file the map gives it;
  // empty when xmlsec1 fails or does not accept what it made.
  std::string SignedByXmlsec(const std::string& name, const std::string& references,
                             const std::vector<std::string>& urlMap) {
    return SignedTemplate(name, DetachedTemplate(m_pki, references), urlMap);
  }

  // One reference to uri with the transforms, the URI read from file.
  std::string SignedByXmlsec(const std::string& name, const std::string& uri,
                             const std::string& transforms, const fs::path& file) {
    return SignedByXmlsec(name, checkfix::Reference(uri, transforms),
                          {"--url-map:" + uri, file.string()});
  }

  std::string SignedTemplate(const std::string& name, const std::string& text,
                             const std::vector<std::string>& urlMap) {
    const fs::path input = m_dir.WriteFile(name + ".tmpl", text);
    const fs::path output = m_dir.path() / (name + ".xml");
    std::vector<std::string> argv = {
        "xmlsec1", "--sign", "--privkey-pem",
        (m_pki / "signer.key").string() + "," + (m_pki / "signer.crt").string(), "--id-attr:Id",
        "SignedProperties"};
    argv.insert(argv.end(), urlMap.begin(), urlMap.end());
    argv.insert(argv.end(), {"--output", output.string(), input.string()});
    const kz4test::ProcessResult signing = kz4test::RunProcess(argv);
    EXPECT_EQ(signing.exitCode, 0) << signing.err;
    const kz4test::ProcessResult checked = signtest::XmlsecVerify(m_pki, output, "S1", urlMap);
    EXPECT_EQ(checked.exitCode, 0) << checked.err;
    return signing.exitCode == 0 && checked.exitCode == 0 ? kz4test::ReadFileBytes(output)
                                                          : std::string();
  }

  // xmlsec1's verdict on the signature text with the URI read from file.
  bool XmlsecAccepts(const std::string& text, const std::string& uri, const fs::path& file) const {
    const fs::path judged = m_dir.WriteFile("judged.xml", text);
    return signtest::XmlsecVerify(m_pki, judged, "S1", {"--url-map:" + uri, file.string()})
               .exitCode == 0;
  }
};

}  // namespace outsidefix
