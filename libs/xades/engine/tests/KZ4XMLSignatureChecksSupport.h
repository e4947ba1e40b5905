// Signatures made by independent tools for the signature reader's checks: xmlsec1 over templates
// and xadesjs with options, both with the test PKI's keys, and small text edits for the negative
// cases.
#pragma once

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EngineTestText.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "OpenSslOutput.h"
#include "RunProcess.h"
#include "TempDir.h"

namespace checkfix {

inline constexpr int kNoRegistry = 77;  // run-xadesjs.sh: npm cannot reach its registry

// The signature's own text: what the tools write, edited by the negative cases.
struct Made {
  std::string text;
  bool skipped = false;  // the tool is not available; the reason went to skipReason
  std::string skipReason;
};

// Templates for xmlsec1: a Transform, a Reference with SHA-256 and a plain XML-DSig Signature
// whose SignedInfo holds the references, with whatever goes after KeyInfo (Objects) as tail.
inline std::string Transform(const std::string& algorithm, const std::string& content = {}) {
  return content.empty() ? "<ds:Transform Algorithm=\"" + algorithm + "\"/>"
                         : "<ds:Transform Algorithm=\"" + algorithm + "\">" + content +
                               "</ds:Transform>";
}

inline std::string Reference(const std::string& uri, const std::string& transforms,
                             const std::string& type = {}) {
  return "<ds:Reference URI=\"" + uri + "\"" + (type.empty() ? "" : " Type=\"" + type + "\"") +
         ">" + (transforms.empty() ? "" : "<ds:Transforms>" + transforms + "</ds:Transforms>") +
         "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
         "<ds:DigestValue/></ds:Reference>";
}

// signatureAttributes go on the Signature start tag (the ds declaration and Id by default: a
// document that declares ds on an ancestor passes " Id=..." alone); valueAttributes on
// SignatureValue.
inline std::string SignatureTemplate(
    const std::string& references, const std::string& tail = {},
    const std::string& canonicalization = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
    const std::string& method = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
    const std::string& signatureAttributes =
        " xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"S1\"",
    const std::string& valueAttributes = {}) {
  return "<ds:Signature" + signatureAttributes + "><ds:SignedInfo>" +
         "<ds:CanonicalizationMethod Algorithm=\"" + canonicalization +
         "\"/><ds:SignatureMethod Algorithm=\"" + method + "\"/>" + references +
         "</ds:SignedInfo><ds:SignatureValue" + valueAttributes +
         "/><ds:KeyInfo><ds:X509Data><ds:X509Certificate/></ds:X509Data></ds:KeyInfo>" + tail +
         "</ds:Signature>";
}

// xmlsec1 --verify of the file, the test root trusted and the intermediate untrusted;
// idAttributes name elements whose Id counts.
inline kz4test::ProcessResult VerifyWithXmlsec(const std::filesystem::path& pki,
                                               const std::filesystem::path& file,
                                               const std::vector<std::string>& idAttributes) {
  std::vector<std::string> verify = {"xmlsec1",         "--verify",
                                     "--trusted-pem",   (pki / "root.crt").string(),
                                     "--untrusted-pem", (pki / "intermediate.crt").string()};
  for (const std::string& id : idAttributes) {
    verify.insert(verify.end(), {"--id-attr:Id", id});
  }
  verify.push_back(file.string());
  return kz4test::RunProcess(verify);
}

// xmlsec1 checks the references of the manifests it meets and prints how many hold
// ("Manifests References (ok/all): 1/2") without letting them decide its exit code: that count
// ("1/2") read from its output, empty when it printed none.
inline std::string XmlsecManifestCount(const kz4test::ProcessResult& run) {
  const std::string said = run.out + run.err;
  const std::string label = "Manifests References (ok/all): ";
  const size_t at = said.find(label);
  if (at == std::string::npos) {
    return {};
  }
  const size_t start = at + label.size();
  return said.substr(start, said.find_first_of("\r\n", start) - start);
}

// Whether every manifest reference of the count holds (so too when none was counted).
inline bool AllManifestReferencesHold(const std::string& count) {
  const size_t slash = count.find('/');
  return slash == std::string::npos || count.substr(0, slash) == count.substr(slash + 1);
}

// Signs the template with xmlsec1 and the key of the named PKI signer ("signer" by default),
// checking that xmlsec1 accepts what it made. idAttributes name elements whose Id counts.
inline std::string SignWithXmlsec(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                                  const std::string& name, const std::string& templateText,
                                  const std::vector<std::string>& idAttributes = {},
                                  const std::string& signer = "signer") {
  const std::filesystem::path input = dir.WriteFile(name + ".tmpl", templateText);
  const std::filesystem::path output = dir.path() / (name + ".xml");
  std::vector<std::string> argv = {
      "xmlsec1", "--sign", "--privkey-pem",
      (pki / (signer + ".key")).string() + "," + (pki / (signer + ".crt")).string()};
  for (const std::string& id : idAttributes) {
    argv.insert(argv.end(), {"--id-attr:Id", id});
  }
  argv.insert(argv.end(), {"--output", output.string(), input.string()});
  const kz4test::ProcessResult signing = kz4test::RunProcess(argv);
  EXPECT_EQ(signing.exitCode, 0) << signing.err;
  const kz4test::ProcessResult verified = VerifyWithXmlsec(pki, output, idAttributes);
  EXPECT_EQ(verified.exitCode, 0) << verified.err;
  return signing.exitCode == 0 ? kz4test::ReadFileBytes(output) : std::string();
}

// xmlsec1's verdict on the text, the test root trusted; idAttributes as when it was signed.
inline bool XmlsecAccepts(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                          const std::string& text, const std::vector<std::string>& idAttributes) {
  return VerifyWithXmlsec(pki, dir.WriteFile("judged.xml", text), idAttributes).exitCode == 0;
}

// The engine's whole verification of signature 0 of a text: its verdict, code and description
// (of the load when the text was not loaded).
struct EngineVerdict {
  bool loaded = false;
  bool valid = false;
  uint32_t code = 0;
  std::string text;
};

// Whether the caller takes a refusal to load the text as the verdict it expects.
enum class Load { kExpected, kRefusalExpected };

// prepare, when given, sets the object up first (registers the referenced files). A text the
// engine refuses to load fails the test unless load says that refusal is expected.
inline EngineVerdict VerifyWithEngine(const std::string& text,
                                      const std::function<void(KZ4XAdES&)>& prepare = {},
                                      Load load = Load::kExpected) {
  EngineVerdict verdict;
  KZ4XAdES engine;
  if (prepare) {
    prepare(engine);
  }
  verdict.loaded = engine.SetSignatureFile(1, text.c_str());
  if (!verdict.loaded) {
    verdict.code = engine.GetLastError();
    verdict.text = "not loaded: " + engtest::ErrorText(engine);
    EXPECT_EQ(load, Load::kRefusalExpected) << verdict.text;
    EXPECT_NE(verdict.code, KZ4ER_OK) << "a refused load left no failure code";
    return verdict;
  }
  EXPECT_EQ(load, Load::kExpected) << "loaded a text expected to be refused at load";
  bool outcome = false;
  verdict.valid = engine.VerifySignature(0, &outcome);
  EXPECT_EQ(outcome, verdict.valid);
  verdict.code = engine.GetLastError();
  verdict.text = engtest::ErrorText(engine);
  return verdict;
}

// One hand edit of a genuine text and the verdict it must get; with judged set xmlsec1 must come
// to the same verdict (unset where xmlsec1 reads the form otherwise); load says whether the
// engine's refusal comes already when it loads the text.
struct Edit {
  const char* name;
  std::function<std::string(const std::string&)> change;
  bool valid;
  bool judged = true;
  Load load = Load::kExpected;
};

inline std::string AsSigned(const std::string& text) { return text; }

inline void ExpectVerdicts(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                           const std::string& genuine, const std::vector<std::string>& idAttributes,
                           const std::vector<Edit>& edits) {
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const std::string text = edit.change(genuine);
    if (edit.judged) {
      EXPECT_EQ(XmlsecAccepts(pki, dir, text, idAttributes), edit.valid) << "xmlsec1 differs";
    }
    const EngineVerdict verdict = VerifyWithEngine(text, {}, edit.load);
    EXPECT_EQ(verdict.valid, edit.valid) << verdict.text;
    if (edit.valid) {
      EXPECT_EQ(verdict.code, KZ4ER_OK) << verdict.text;
    } else {
      EXPECT_NE(verdict.code, KZ4ER_OK) << verdict.text;
    }
  }
}

// An enveloped XAdES signature by xadesjs over a small document (references: the whole
// document, the element "#data1" and the signed properties), with the options of
// tests/tools/sign-xadesjs-options.mjs given as JSON.
inline Made SignWithXadesjs(const std::filesystem::path& pki, const kz4test::TempDir& dir,
                            const std::string& optionsJson) {
  Made made;
  const std::filesystem::path options = dir.WriteFile("options.json", optionsJson);
  const std::filesystem::path output = dir.path() / "xadesjs.xml";
  const kz4test::ProcessResult run =
      kz4test::RunProcess({"bash", KZ4_XADESJS_SCRIPT, KZ4_XADESJS_DIR, "sign-xadesjs-options.mjs",
                           (pki / "signer.p8.der").string(), (pki / "signer.der").string(),
                           options.string(), output.string()});
  if (run.exitCode == kNoRegistry) {
    made.skipped = true;
    made.skipReason = "xadesjs not installed: " + run.err;
    return made;
  }
  EXPECT_EQ(run.exitCode, 0) << run.err;
  if (run.exitCode == 0) {
    made.text = kz4test::ReadFileBytes(output);
  }
  return made;
}

// The text with the first occurrence of from replaced by to; fails the test when from is absent.
inline std::string Replace(const std::string& text, const std::string& from,
                           const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "not found: " << from;
  if (at == std::string::npos) {
    return text;
  }
  std::string changed = text;
  changed.replace(at, from.size(), to);
  return changed;
}

// The text with the element that begins with open (a start tag's beginning) and ends with the
// first close after it taken out; fails the test when it is absent.
inline std::string Remove(const std::string& text, const std::string& open,
                          const std::string& close) {
  const size_t at = text.find(open);
  const size_t end = at == std::string::npos ? at : text.find(close, at);
  EXPECT_NE(end, std::string::npos) << "not found: " << open;
  if (end == std::string::npos) {
    return text;
  }
  std::string changed = text;
  changed.erase(at, end + close.size() - at);
  return changed;
}

// The text of the first element named name ("ds:SignatureValue"), between its tags.
inline std::string ElementText(const std::string& text, const std::string& name) {
  const size_t open = text.find("<" + name);
  const size_t start = open == std::string::npos ? open : text.find('>', open);
  const size_t end = start == std::string::npos ? start : text.find("</" + name + ">", start);
  EXPECT_NE(end, std::string::npos) << "no element " << name;
  return end == std::string::npos ? std::string() : text.substr(start + 1, end - start - 1);
}

// One base64 character of the element's text changed, so that its value changes and stays
// decodable.
inline std::string ChangeElementText(const std::string& text, const std::string& name) {
  const std::string value = ElementText(text, name);
  if (value.size() < 8) {
    ADD_FAILURE() << "short text in " << name;
    return text;
  }
  std::string changed = value;
  changed[4] = changed[4] == 'A' ? 'B' : 'A';
  return Replace(text, ">" + value + "<", ">" + changed + "<");
}

// The base64 text of the file's digest by openssl (option as for openssl dgst: -sha1).
inline std::string Base64Digest(const char* option, const std::string& bytes) {
  const kz4test::ProcessResult digest =
      kz4test::RunProcess({"openssl", "dgst", option, "-binary"}, bytes);
  EXPECT_EQ(digest.exitCode, 0) << digest.err;
  const kz4test::ProcessResult encoded =
      kz4test::RunProcess({"openssl", "base64", "-A"}, digest.out);
  EXPECT_EQ(encoded.exitCode, 0) << encoded.err;
  return encoded.out;
}

// The base64 text of the file's bytes, in one line.
inline std::string Base64OfFile(const std::filesystem::path& file) {
  const kz4test::ProcessResult encoded =
      kz4test::RunProcess({"openssl", "base64", "-A", "-in", file.string()});
  EXPECT_EQ(encoded.exitCode, 0) << encoded.err;
  return encoded.out;
}

inline std::string OpensslLine(const std::vector<std::string>& argv, const std::string& prefix) {
  const kz4test::ProcessResult run = kz4test::RunProcess(argv);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string line = run.out.substr(0, run.out.find('\n'));
  EXPECT_TRUE(line.starts_with(prefix)) << line;
  return line.starts_with(prefix) ? line.substr(prefix.size()) : line;
}

// What a SigningCertificate says of a certificate, read from it by openssl.
struct CertificateNames {
  std::string sha1;    // base64 of the SHA-1 digest of the DER bytes
  std::string issuer;  // RFC 4514 order
  std::string serial;  // decimal
};

inline CertificateNames NamesOf(const std::filesystem::path& pki, const std::string& signer) {
  const std::string crt = (pki / (signer + ".crt")).string();
  CertificateNames names;
  names.sha1 = Base64Digest("-sha1", kz4test::ReadFileBytes(pki / (signer + ".der")));
  names.issuer = OpensslLine(
      {"openssl", "x509", "-in", crt, "-noout", "-issuer", "-nameopt", "RFC2253"}, "issuer=");
  const std::string hex =
      OpensslLine({"openssl", "x509", "-in", crt, "-noout", "-serial"}, "serial=");
  BIGNUM* number = nullptr;
  EXPECT_GT(BN_hex2bn(&number, hex.c_str()), 0);
  names.serial = kz4::openssl::TakeText(BN_bn2dec(number)).value_or("");
  BN_free(number);
  return names;
}

inline std::string SigningCertificate(const CertificateNames& names) {
  return "<xades:SigningCertificate><xades:Cert><xades:CertDigest><ds:DigestMethod "
         "Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/><ds:DigestValue>" +
         names.sha1 +
         "</ds:DigestValue></xades:CertDigest><xades:IssuerSerial><ds:X509IssuerName>" +
         names.issuer + "</ds:X509IssuerName><ds:X509SerialNumber>" + names.serial +
         "</ds:X509SerialNumber></xades:IssuerSerial></xades:Cert></xades:SigningCertificate>";
}

// Sets the process-wide reference digest type to a value no check here would choose for itself
// and, when it leaves scope, expects to find it again. (Making it resets the signature hash type
// to SHA-1, as every engine object does.)
class DigestTypeKept {
 public:
  explicit DigestTypeKept(uint32_t value = KZ4XADES_HASH_SHA512)
      : m_earlier(static_cast<uint32_t>(KZ4XAdES::GetReferenceDigestType())), m_value(value) {
    EXPECT_TRUE(m_engine.SetHashType(KZ4XADES_HASH_REFERENCES, value));
  }
  ~DigestTypeKept() {
    EXPECT_EQ(KZ4XAdES::GetReferenceDigestType(), static_cast<int32_t>(m_value))
        << "the reference digest type was not put back";
    m_engine.SetHashType(KZ4XADES_HASH_REFERENCES, m_earlier);
  }
  DigestTypeKept(const DigestTypeKept&) = delete;
  DigestTypeKept& operator=(const DigestTypeKept&) = delete;

 private:
  uint32_t m_earlier;
  uint32_t m_value;
  KZ4XAdES m_engine;
};

}  // namespace checkfix
