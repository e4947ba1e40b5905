// Fresh signatures for the verification tests, made by the suite's own signer and by xmlsec1,
// hand edits of their text, and certificate databases made with the sqlite3 tool for the SQLite
// ODBC driver.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "KZ4XMLDSig.h"
#include "SignerStore.h"
#include "TempDir.h"

namespace kz4test {

// The document the enveloped signatures go into: an element with an Id and a comment.
inline constexpr char kVerifiedDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<doc xmlns:p=\"urn:p\"><!-- note --><p:item Id=\"x\">value \xC4\x85</p:item></doc>\n";

// Names the suite's signer (by its thumbprint) as the object's signing certificate.
void SetSignerThumbprint(KZ4XMLDSig& signer, const SignerStore& store);

// An enveloped signature of kVerifiedDocument by the suite's signer (its key in the store of
// `store`) with the KeyInfo type, over the enveloping document and, when `folder` is given, the
// file "a.xml" there (by base URI) and "c.txt" given as content ("content of c").
std::string SignerSigned(const SignerStore& store, int keyInfoType,
                         const std::filesystem::path& folder = {});

// The parts of an xmlsec1 template.
struct XmlsecTemplate {
  std::string c14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
  std::string signatureMethod = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
  std::string digestMethod = "http://www.w3.org/2000/09/xmldsig#sha1";
  std::string keyInfo = "<X509Data><X509Certificate/></X509Data>";  // inside KeyInfo
  bool enveloped = true;               // a first reference "" with the enveloped transform
  std::vector<std::string> references;  // further URIs: files of the folder, or "#x"
  std::string transforms;  // the Transform elements each further reference carries, if any
  std::string document = kVerifiedDocument;  // the signature goes at the end of its root
  std::string objects;  // Object elements after the KeyInfo, if any
};

// xmlsec1 --sign over the template's document, with the PKI's key and certificate of
// `name` ("signer", "signer-revoked", ...), files of `folder` mapped by their names, and the
// key named `keyName` when not empty. Fails the test and gives "" when xmlsec1 fails.
std::string XmlsecSigned(const std::filesystem::path& pki, const std::string& name,
                         const XmlsecTemplate& parts, const std::filesystem::path& folder = {},
                         const std::string& keyName = {});

// The text with the first `from` replaced by `to`; fails the test when `from` is not there.
std::string Replaced(const std::string& text, const std::string& from, const std::string& to);
// The text between the first `begin` and the following `end`, both excluded.
std::string Between(const std::string& text, const std::string& begin, const std::string& end);

// The text without blanks and line breaks (xmlsec1 breaks its base64 into lines).
std::string WithoutBlanks(std::string text);

// Base64 of a PKI certificate ("signer.der") on one line, and its lower-case SHA-1 key name.
std::string CertificateBase64(const std::filesystem::path& pki, const char* derName);
std::string KeyNameOf(const std::filesystem::path& pki, const char* derName);

// A database file made with the sqlite3 tool from SQL statements, and the connection string of
// the SQLite ODBC driver for it.
class SqliteDatabase {
 public:
  explicit SqliteDatabase(const std::string& statements);
  const std::filesystem::path& File() const { return m_file; }
  std::string Connection() const;
  // The rows of a query, as the sqlite3 tool prints them.
  std::string Query(const std::string& statement) const;

 private:
  TempDir m_dir;
  std::filesystem::path m_file;
};

// SQL that makes the table t_certyfikaty with one row per (hash, certificate) pair.
std::string CertificateTable(const std::vector<std::pair<std::string, std::string>>& rows);

// Runs VerifySignature on the text (SetSignatureFile mode 1) with the object's other settings.
struct Verdict {
  bool ran = false;
  bool valid = false;
  uint32_t code = 0;
  std::string description;
};
Verdict VerifyText(KZ4XMLDSig& verifier, const std::string& text, int number = 0);

}  // namespace kz4test
