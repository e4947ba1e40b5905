/*
 * Prepares what verification tests work on and runs the verifier over it. A document is signed
 * either by KZ4XMLDSig or by xmlsec1 from a template, may then be edited as plain text, and goes
 * to VerifyText, which collects the outcome in a Verdict. Other helpers derive certificate values
 * from DER files and build a SQLite database of certificates. Several helpers report a problem as
 * a non-fatal test failure and return an empty or unchanged value, so the calling test runs on.
 */
#include "VerificationFixtures.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "Base64.h"
#include "Bstr.h"
#include "CertContext.h"
#include "ErrorRecordText.h"
#include "HexText.h"
#include "KZ4XMLCodes.h"
#include "RunProcess.h"
#include "SignatureCheckers.h"

namespace kz4test {

namespace fs = std::filesystem;

// Each char is widened to one UTF-16 unit, which is right only for ASCII such as hex digits. The
// BSTR is freed straight after the call, so the signer must not hold on to the pointer.
void SetSignerThumbprint(KZ4XMLDSig& signer, const SignerStore& store) {
  const std::string sha1 = store.Sha1("signer.der");
  const std::u16string wide(sha1.begin(), sha1.end());
  kz4::win::BSTR thumbprint = kz4::win::SysAllocString(wide);
  signer.SetCertificateSHA1(thumbprint);
  kz4::win::SysFreeString(thumbprint);
}

// An empty folder gives a signature with no added references. Otherwise a.xml is named without
// content, while the 12 bytes of c.txt are handed over in memory. The base URI gets a closing
// slash because relative names are appended to it.
std::string SignerSigned(const SignerStore& store, int keyInfoType, const fs::path& folder) {
  KZ4XMLDSig signer;
  SetSignerThumbprint(signer, store);
  if (!folder.empty()) {
    EXPECT_TRUE(signer.SetBaseURI((folder.string() + "/").c_str()));
    EXPECT_TRUE(signer.SetXMLToSign(0, "a.xml", nullptr));
    EXPECT_TRUE(signer.SetFileContent(1, "c.txt", "content of c", 12));
  }
  EXPECT_TRUE(signer.SetSignatureFile(1, kVerifiedDocument));
  if (!signer.Sign(KZ4XMLDSIG_ENVELOPED, keyInfoType)) {
    ADD_FAILURE() << "signing failed, code " << std::hex << signer.GetLastError();
    return {};
  }
  return SignedText(signer);
}

// The template leaves DigestValue and SignatureValue empty for xmlsec1 to fill in. The parts are
// pasted in without escaping, so they must already be valid XML.
std::string XmlsecSigned(const fs::path& pki, const std::string& name,
                         const XmlsecTemplate& parts, const fs::path& folder,
                         const std::string& keyName) {
  std::string references;
  // The empty URI means the whole document, and the enveloped transform takes the Signature itself
  // out of the digest; otherwise filling in the values would change what was digested. The
  // transforms in parts apply only to the references added below.
  if (parts.enveloped) {
    references =
        "<Reference URI=\"\"><Transforms><Transform "
        "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></Transforms>"
        "<DigestMethod Algorithm=\"" + parts.digestMethod + "\"/><DigestValue/></Reference>";
  }
  for (const std::string& uri : parts.references) {
    references +=
        "<Reference URI=\"" + uri + "\">" +
        (parts.transforms.empty() ? "" : "<Transforms>" + parts.transforms + "</Transforms>") +
        "<DigestMethod Algorithm=\"" + parts.digestMethod + "\"/><DigestValue/></Reference>";
  }
  const std::string signature =
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"" + parts.c14n + "\"/><SignatureMethod Algorithm=\"" +
      parts.signatureMethod + "\"/>" + references + "</SignedInfo><SignatureValue/><KeyInfo>" +
      parts.keyInfo + "</KeyInfo>" + parts.objects + "</Signature>";
  // The last "</" is taken as the root's end tag, so the signature becomes the root's last child:
  // in <p>100</p> it goes in at offset 6. A root written as <p/> has no such place and fails the
  // test.
  const size_t rootEnd = parts.document.rfind("</");
  if (rootEnd == std::string::npos) {
    ADD_FAILURE() << "no root end tag";
    return {};
  }
  std::string document = parts.document;
  document.insert(rootEnd, signature);
  TempDir scratch;
  const fs::path templateFile = scratch.WriteFile("template.xml", document);
  const fs::path output = scratch.path() / "signed.xml";
  const std::string keyOption = keyName.empty() ? "--privkey-pem" : "--privkey-pem:" + keyName;
  // The key and its certificate are given together, separated by a comma, so that xmlsec1 can also
  // write the certificate into KeyInfo.
  std::vector<std::string> argv = {
      "xmlsec1", "--sign", keyOption,
      (pki / (name + ".key")).string() + "," + (pki / (name + ".crt")).string(),
      // "#x" names the element of kVerifiedDocument with that Id.
      "--id-attr:Id", "urn:p:item"};
  if (!folder.empty()) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) {
        argv.insert(argv.end(), {"--url-map:" + entry.path().filename().string(),
                                 entry.path().string()});
      }
    }
  }
  argv.insert(argv.end(), {"--output", output.string(), templateFile.string()});
  const ProcessResult result = RunProcess(argv);
  if (result.exitCode != 0) {
    ADD_FAILURE() << "xmlsec1 --sign: " << result.err << result.out;
    return {};
  }
  return ReadFileBytes(output);
}

// Changes the first occurrence only. A missing text fails the test, so an edit that no longer
// matches cannot pass unnoticed.
std::string Replaced(const std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "\"" << from << "\" not in:\n" << text;
    return text;
  }
  std::string changed = text;
  changed.replace(at, from.size(), to);
  return changed;
}

// Takes the first begin and the first end after it. In <a>x</a> with <a> and </a>, from is 0 and
// to is 4, so one character is taken from offset 3.
std::string Between(const std::string& text, const std::string& begin, const std::string& end) {
  const size_t from = text.find(begin);
  const size_t to = from == std::string::npos ? from : text.find(end, from + begin.size());
  if (to == std::string::npos) {
    ADD_FAILURE() << "\"" << begin << "\" ... \"" << end << "\" not in:\n" << text;
    return {};
  }
  return text.substr(from + begin.size(), to - from - begin.size());
}

// Lets Base64 that is wrapped differently compare equal.
std::string WithoutBlanks(std::string text) {
  std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  return text;
}

std::string CertificateBase64(const fs::path& pki, const char* derName) {
  const std::string der = ReadFileBytes(pki / derName);
  return kz4::base64::Encode(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(der.data()), der.size()),
      kz4::base64::kFlagNoCrLf);
}

// The digest covers the certificate's whole DER form and comes out as 40 lower-case hex digits.
// The null test comes first because the certificate is dereferenced in the same condition.
std::string KeyNameOf(const fs::path& pki, const char* derName) {
  const std::string der = ReadFileBytes(pki / derName);
  const auto cert = kz4::certstore::CertContext::FromDer(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(der.data()), der.size()));
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!cert || X509_digest(cert->Certificate(), EVP_sha1(), hash, &size) != 1) {
    ADD_FAILURE() << "no SHA-1 of " << derName;
    return {};
  }
  return kz4::text::HexText(std::span<const uint8_t>(hash, size), kz4::text::HexCase::kLower);
}

// The file path is built from m_dir, so the class must declare m_dir before m_file.
SqliteDatabase::SqliteDatabase(const std::string& statements)
    : m_file(m_dir.path() / "certificates.db") {
  const ProcessResult result = RunProcess({"sqlite3", m_file.string()}, statements);
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

std::string SqliteDatabase::Connection() const {
  return std::string("Driver=") + KZ4_SQLITE_ODBC_DRIVER + ";Database=" + m_file.string();
}

// Starts a new sqlite3 process on each call, so it sees what others have committed to the file by
// then.
std::string SqliteDatabase::Query(const std::string& statement) const {
  const ProcessResult result = RunProcess({"sqlite3", m_file.string()}, statement);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}

// Quotes inside a value are doubled, so ab'c is written as 'ab''c'. The table has no unique key,
// so rows may repeat a hash, and no rows give an empty table.
std::string CertificateTable(const std::vector<std::pair<std::string, std::string>>& rows) {
  const auto quoted = [](const std::string& value) {
    std::string text = "'";
    for (const char c : value) {
      text += c;
      if (c == '\'') {
        text += '\'';
      }
    }
    return text + "'";
  };
  std::string sql = "create table t_certyfikaty (hash text, certificate text);\n";
  for (const auto& [hash, certificate] : rows) {
    sql += "insert into t_certyfikaty values (" + quoted(hash) + ", " + quoted(certificate) +
           ");\n";
  }
  return sql;
}

// The return value of VerifySignature goes to ran and its answer about the signature to valid, so
// a check that could not run differs from a signature found bad. The error is read right after the
// call it belongs to.
Verdict VerifyText(KZ4XMLDSig& verifier, const std::string& text, int number) {
  Verdict verdict;
  // A text no conforming reader takes is refused already when it is loaded.
  if (!verifier.SetSignatureFile(1, text.c_str())) {
    // This path leaves ran and valid at their initial values. Any code other than
    // KZ4ER_XML_NOT_WELL_FORMED also fails the test.
    verdict.code = verifier.GetLastError();
    verdict.description = ErrorRecordText(verifier);
    EXPECT_EQ(verdict.code, KZ4ER_XML_NOT_WELL_FORMED) << "the signature document does not load";
    return verdict;
  }
  verdict.ran = verifier.VerifySignature(number, &verdict.valid);
  verdict.code = verifier.GetLastError();
  verdict.description = ErrorRecordText(verifier);
  return verdict;
}

}  // namespace kz4test
