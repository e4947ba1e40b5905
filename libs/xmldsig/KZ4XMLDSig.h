// One XML-DSig signing context: references to sign (XML texts, files, in-memory contents), XML
// texts to envelope as objects, an optional document for an enveloped signature, the signing
// certificate's thumbprint, a base URI and a log. Sign makes one RSA-SHA1 signature with the key
// of that certificate from the current user's "MY" store, in a new "ZOLMSignedFile" document
// (mode 0) or enveloped in the signature document (mode 1); GetSigned hands the result out.
//
// Every public member records its outcome in the object's error record (0x20000000 on success).
// One object is used by one thread at a time; signing holds the process-wide crypto provider
// guard, so objects on different threads never sign at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <xercesc/util/XercesDefs.hpp>

#include "Bstr.h"
#include "CertContext.h"
#include "CryptoProviderGuard.h"
#include "KZ4Error.h"
#include "KZ4LogFile.h"
#include "KZ4XML.h"
#include "KZ4XMLDSigExport.h"
#include "KZ4XMLSignatureNode.h"
#include "KeyHandle.h"
#include "ReferenceEntry.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
class DOMElement;
class XercesDOMParser;
XERCES_CPP_NAMESPACE_END
class DSIGSignature;
class XSECProvider;
class OpenSSLCryptoKeyRSA;
class XSECKeyInfoResolver;

// Signing modes of KZ4XMLDSig::Sign.
inline constexpr int KZ4XMLDSIG_NEW_DOCUMENT = 0;
inline constexpr int KZ4XMLDSIG_ENVELOPED = 1;

// Key-information types of KZ4XMLDSig::Sign.
inline constexpr int KZ4XMLDSIG_KEYINFO_NONE = 0;
inline constexpr int KZ4XMLDSIG_KEYINFO_KEYVALUE = 1;
inline constexpr int KZ4XMLDSIG_KEYINFO_X509 = 2;
inline constexpr int KZ4XMLDSIG_KEYINFO_KEYNAME = 3;

class KZ4XMLDSIG_API KZ4XMLDSig {
 public:
  KZ4XMLDSig();
  virtual ~KZ4XMLDSig();
  KZ4XMLDSig(const KZ4XMLDSig&) = delete;
  KZ4XMLDSig& operator=(const KZ4XMLDSig&) = delete;

  // Frees the references, the signature document (unless borrowed), the thumbprint, the
  // analysed signatures, the database texts and the base URI. Objects, log and error stay.
  bool clear();
  static uint32_t GetVersion();
  uint32_t GetLastError();
  uint32_t GetLastErrorDescription(uint32_t* size, char* buffer);
  // Records a caller's own refusal with no description, so that GetLastError reports it (the
  // scriptable control's invalid-argument and not-implemented codes).
  void RecordCallerError(uint32_t code);

  bool SetLogFile(KZ4LogFile* log);
  bool SetBaseURI(const char* uri);
  bool SetCertificateSHA1(kz4::win::BSTR thumbprint);

  // Narrow form: modes 0 (address), 1 (XML), 2 (base64 of XML); starts a new reference list on
  // every call. Without a URI the data is an XML text to envelope as an object.
  bool SetXMLToSign(int mode, const char* uri, const char* data);
  // UTF-16 form: modes 0 and 1; adds to the list (a new list after a signature was made).
  bool SetXMLToSign(int mode, const char16_t* uri, const char16_t* data);
  // Modes 4 (base64 bytes) and 5 (address of the bytes); adds to the list.
  bool SetFileToSign(int mode, const char* uri, const char* data);
  // Content given now for a URI, put at the front of the list: modes 0 and 5 (address), 1
  // (length bytes), 2 and 4 (base64 text).
  bool SetFileContent(int mode, const char* uri, const char* data, uint32_t length);
  void ClearVectorXmlObjects();
  // The document that receives an enveloped signature: modes 0, 1, 2 as SetXMLToSign.
  bool SetSignatureFile(int mode, const char* data);

  bool Sign(int mode, int keyInfoType);
  // The signed document's text (form 1) or its base64 (form 2); a null buffer asks the length.
  bool GetSigned(unsigned char* buffer, uint32_t* length, int form);

  // Signatures of the signature document: the first XML-DSig Signature element in document
  // order and its following Signature siblings, numbered from 0.
  // The number of them (0 and true when there is none).
  bool GetNumberOfSignatures(int* count);
  // True when the check of signature number ran; *valid receives the verdict (signature value
  // and every reference digest). References resolve only to contents given to this object, the
  // same document and files under the base URI.
  bool VerifySignature(int number, bool* valid);
  // Rebuilds the analysed-signature list: one entry per signature with its signer's certificate
  // and its Id.
  bool AnalyzeSignedDocument();
  // Fills the certificate of one entry from the signature's KeyInfo (an X509Data certificate or,
  // by key name, the certificate database); returns the outcome code and records nothing.
  uint32_t AnalyzeSignatureNode(xercesc::DOMDocument* document, xercesc::DOMElement* signature,
                                KZ4XMLSignatureNode* entry);
  // The signer certificate of signature number as base64 text; a null buffer asks the length
  // (text length plus one).
  bool GetCertificateNumber(int number, char* buffer, uint32_t* length);
  // Validity of the signer certificate of signature number at date ("yyyy-mm-dd" or
  // "yyyy-mm-dd HH:mm:ss", UTC; null or empty: now). certificates (DER, may be null) need no CRL;
  // with them the current analysed list is used as it is. flags: only bits of 0x1111.
  bool VerifyCertificate(int number, const char* date,
                         std::vector<std::vector<unsigned char>>* certificates, int flags,
                         int* steps);
  // Installs a CRL (the core certificate holder's modes and data).
  bool InstallCRL(int mode, const char* data);

  // The certificate database for key names: an ODBC connection string, user and password (an
  // empty password is allowed; any null argument fails and keeps the previous setting).
  bool SetDatabase(const char* connection, const char* user, const char* password);

  // For tests and derived classes: the analysed-signature list.
  const KZ4XMLSignatureNode* SignatureNodes() const { return m_signatureNodes.get(); }

  // For tests and derived classes: the reference list and the object records.
  const ReferenceEntry* References() const { return m_references.get(); }
  const std::vector<ObjectRecord>& Objects() const { return m_objects; }

 protected:
  xercesc::DOMDocument* GetSignatureDocument(xercesc::XercesDOMParser* parser, int mode);
  DSIGSignature* CreateSignatureNode(int mode, xercesc::DOMDocument* document, const char* id);
  bool PrepareSign(DSIGSignature* signature, kz4::certstore::KeyHandle* provider,
                   kz4::certstore::CertContextPtr* certificate, int keyInfoType);
  bool AppendKeyInfoNode(DSIGSignature* signature, kz4::certstore::KeyHandle* provider,
                         kz4::certstore::CertContextPtr* certificate, OpenSSLCryptoKeyRSA* key,
                         int keyInfoType);
  // The document as text in a block the caller frees with kz4::win::GlobalFree; null on failure.
  char* DOM2LPSTR(xercesc::DOMDocument* document);
  xercesc::DOMDocument* ChangeSignatureDocument(xercesc::DOMDocument* document,
                                                xercesc::XercesDOMParser* parser, int mode);
  const char* ChangeSignature(const char* existing, const char* created);

  // Gives back the process-wide crypto provider that PrepareSign took (idempotent).
  void RemoveCryptoProvider();
  // Frees a signature node CreateSignatureNode made: the provider does not free its nodes itself.
  void ReleaseSignatureNode(DSIGSignature* signature);

 private:
  friend class KZ4XMLDSigTestAccess;

  xercesc::DOMDocument* GetDOMDocument(xercesc::XercesDOMParser* parser, const char* text);
  uint32_t Fail(uint32_t code, const char* text = nullptr);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void EmptyReferences();
  void AppendReference(std::unique_ptr<ReferenceEntry> entry);
  void DropSignatureDocument();
  void DropSignatureNodes();
  bool ReadAddressInto(ReferenceEntry& entry, const char* address, bool forContent);
  // True for a URI under which content can be given; else records why not (an empty URI or a
  // fragment names the signature document or a part of it) and gives false.
  bool AcceptsContentUnder(std::string_view uri);
  // Why a signature would not cover what was given: one URI given with two different contents,
  // or with content and to be read by it, of which the digests take only one; nothing when each
  // URI has one content.
  std::optional<std::string> UriGivenTwice() const;
  bool ReadHttpInto(ReferenceEntry& entry, const std::string& address);
  // Reads the loaded signature document's bytes with the one document decoder: a document in
  // another encoding is kept as the same characters in UTF-8; bytes it refuses fail the load.
  bool DecodeSignatureDocument();

  // The signature document's text: 0, or 1 when the length query failed, 2 when the copy did.
  int SignatureDocumentText(std::string& text);
  // Parses the text from memory with the parser (no validation, namespaces on, schema
  // processing when asked); null on errors, an exception or no document. Records nothing.
  static xercesc::DOMDocument* ParseText(xercesc::XercesDOMParser* parser, const std::string& text,
                                         bool schemaProcessing);
  // Why a conforming reader refuses the text, for the refusal's description: the markup
  // character only a repair would take as text, and the advice to declare an encoding the text
  // is written in; "" when neither applies.
  static std::string NotReadReason(const std::string& text);
  // The key resolver of a verification: the database's while a connection string is set.
  std::unique_ptr<XSECKeyInfoResolver> NewKeyInfoResolver() const;
  // The certificate of one KeyInfo walk (base64), or the code that ended it.
  uint32_t SignerCertificateText(DSIGSignature* signature, std::string& base64);

  KZ4XML m_documentPart;
  KZ4Error m_error;
  std::unique_ptr<ReferenceEntry> m_references;
  KZ4XML* m_signatureDocument;
  std::unique_ptr<XSECProvider> m_provider;
  kz4::win::BSTR m_thumbprint;
  std::unique_ptr<KZ4XMLSignatureNode> m_signatureNodes;
  xercesc::DOMElement* m_signatureElement;
  std::optional<std::string> m_baseUri;
  std::optional<std::string> m_dbConnection;
  std::optional<std::string> m_dbUser;
  std::optional<std::string> m_dbPassword;
  std::optional<std::string> m_changedSignature;
  std::vector<ObjectRecord> m_objects;
  bool m_signed;
  KZ4LogFile* m_log;
  bool m_signatureDocumentBorrowed;
  kz4::xmldsig::CryptoProviderGuard m_providerGuard;
};
