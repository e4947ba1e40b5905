// Test access to the private frame of KZ4XAdES, shared by the engine's test files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "KZ4XAdES.h"
#include "signing/KZ4XMLSign.h"
#include "signing/SigningSteps.h"

// Reaches the object's private frame for the checks below.
class KZ4XAdESTestAccess {
 public:
  static const char* SetNarrowResult(KZ4XAdES& x, std::string_view text) {
    return x.SetNarrowResult(text);
  }
  static const char16_t* SetWideResult(KZ4XAdES& x, std::u16string_view text) {
    return x.SetWideResult(text);
  }
  static const char* NarrowSlot(const KZ4XAdES& x) { return x.m_narrowResult; }
  static const char16_t* WideSlot(const KZ4XAdES& x) { return x.m_wideResult; }
  static uint32_t RecordFailure(KZ4XAdES& x, uint32_t code, const char* text) {
    return x.RecordFailure(code, text);
  }
  static void LogOperation(KZ4XAdES& x, const char* text) { x.LogOperation("%s", text); }
  static bool LogIsOn(const KZ4XAdES& x) { return x.m_log != nullptr; }
  static const char* SigningCertificateUri(const KZ4XAdES& x) {
    return x.m_signingCertificateUri.get();
  }

  // Fills every input that clear forgets and some that it keeps.
  static void FillInputs(KZ4XAdES& x) {
    x.m_certificateSha1 = "A1B2";
    x.m_envelopedDigest = "ZGlnZXN0";
    x.m_signatureDocument = "<Signature/>";
    x.m_pfxData = {1, 2, 3};
    x.m_pfxPassword = "secret";
    x.m_pfxText = "C3D4";
    x.m_refDigestTypes = {1};
    x.m_refDigests = {{9, 9}};
    x.m_refNames = {"a.txt"};
    x.m_refSources = {"file:///tmp/a.txt"};
    x.m_refKinds = {0};
    x.m_objectTypes = {16};
    x.m_objectContents = {"QUJD"};
    x.m_objectDescriptions = {"abc"};
    x.m_epesPolicyId = "1.2.3";
    x.m_epesPolicyDigest = "cG9saWN5";
    x.m_commitmentType = 4;
    x.m_doctype = "<!DOCTYPE a>";
  }
  static size_t ForgottenInputsLeft(const KZ4XAdES& x) {
    return x.m_certificateSha1.size() + x.m_envelopedDigest.size() + x.m_signatureDocument.size() +
           x.m_pfxData.size() + x.m_pfxPassword.size() + x.m_pfxText.size() +
           x.m_refDigestTypes.size() + x.m_refDigests.size() + x.m_refNames.size() +
           x.m_refSources.size() + x.m_refKinds.size() + x.m_objectTypes.size() +
           x.m_objectContents.size() + x.m_objectDescriptions.size() + x.m_refDigests.capacity() +
           x.m_objectContents.capacity() + x.m_pfxData.capacity();
  }
  static const std::string& PolicyId(const KZ4XAdES& x) { return x.m_epesPolicyId; }
  static const std::string& PolicyDigest(const KZ4XAdES& x) { return x.m_epesPolicyDigest; }
  static int32_t CommitmentType(const KZ4XAdES& x) { return x.m_commitmentType; }
  static const std::string& Doctype(const KZ4XAdES& x) { return x.m_doctype; }
  static bool HasXmlDeclaration(const KZ4XAdES& x) { return x.m_hasXmlDeclaration; }
  static int32_t EpesVerifyResult(const KZ4XAdES& x) { return x.m_epesVerifyResult; }
  // namespace prefixes
  static void SetSignatureDocument(KZ4XAdES& x, const std::string& text) {
    x.m_signatureDocument = text;
  }
  // signature document
  static const std::string& SignatureDocument(const KZ4XAdES& x) { return x.m_signatureDocument; }
  // Whether the stored text is the one the streaming route wrote (loaded, digested or signed).
  static bool StoredByStreamingRoute(const KZ4XAdES& x) {
    return x.m_streamed.Holds(x.m_signatureDocument);
  }
  static int32_t EpesResult(const KZ4XAdES& x) { return x.m_epesVerifyResult; }
  static size_t MarksLeft(const KZ4XAdES& x) { return x.m_canonicalMarks.size(); }
  static const std::string& EnvelopedDigestText(const KZ4XAdES& x) { return x.m_envelopedDigest; }
  static const std::string& EnvelopedTextOf(const KZ4XAdES& x) { return x.m_envelopedText; }
  // The store-and-check step of signing on a given signed text, as SignEx runs it for an
  // enveloped signature with no earlier one: true when the step keeps the text as signed.
  static bool StoreAndCheckEnveloped(KZ4XAdES& x, const std::string& signedText,
                                     const std::string& documentBefore) {
    // What an unsigned builder with the "ds" prefix leaves: no SignedInfo text.
    return !x.StoreAndCheck({signedText, "", "ds:"}, 1, 0, documentBefore).has_value();
  }
  // The streaming route's digest and store-and-check steps of signing on a given text of the
  // root element around a signature, as SignEx runs them: true when the text is kept as signed.
  static bool SignStreamedWith(KZ4XAdES& x, const std::string& rootWithSignature) {
    std::optional<std::string> failure;
    if (!x.DigestStreamedDocument(failure) || failure) {
      return false;
    }
    const bool kept = !x.StoreAndCheckStreamed({rootWithSignature, "", "ds:"}).has_value();
    x.m_streamedDigested = false;
    return kept;
  }
  static xercesc::DOMDocument* GetSignatureDocument(KZ4XAdES& x, xercesc::XercesDOMParser* parser,
                                                    int32_t mode) {
    return x.GetSignatureDocument(parser, mode);
  }
  static uint32_t BaseLastError(KZ4XAdES& x) { return x.KZ4XML::GetLastError(); }
  // objects to sign and document readers
  static const std::vector<int32_t>& RefDigestTypes(const KZ4XAdES& x) {
    return x.m_refDigestTypes;
  }
  static const std::vector<std::vector<unsigned char>>& RefDigests(const KZ4XAdES& x) {
    return x.m_refDigests;
  }
  static const std::vector<std::string>& RefNames(const KZ4XAdES& x) { return x.m_refNames; }
  static const std::vector<std::string>& RefSources(const KZ4XAdES& x) { return x.m_refSources; }
  static const std::vector<int32_t>& RefKinds(const KZ4XAdES& x) { return x.m_refKinds; }
  static const std::vector<int32_t>& ObjectTypes(const KZ4XAdES& x) { return x.m_objectTypes; }
  static const std::vector<std::string>& ObjectContents(const KZ4XAdES& x) {
    return x.m_objectContents;
  }
  static const std::vector<std::string>& ObjectDescriptions(const KZ4XAdES& x) {
    return x.m_objectDescriptions;
  }
  static int32_t ReadFileDocument(KZ4XAdES& x, int32_t mode, const char* source,
                                  std::vector<unsigned char>& bytes) {
    return x.ReadFileDocument(mode, source, bytes);
  }
  static int32_t ReadXMLDocument(KZ4XAdES& x, int32_t mode, const char* source, std::string& text,
                                 int32_t canonicalise) {
    return x.ReadXMLDocument(mode, source, text, canonicalise);
  }
  static int32_t ReadCertDocument(KZ4XAdES& x, int32_t mode, const char* source,
                                  std::vector<unsigned char>& bytes, int32_t kind) {
    return x.ReadCertDocument(mode, source, bytes, kind);
  }
  // end of objects to sign

  // text-level canonicalisation
  static const std::vector<CanonicalMark>& CanonicalMarks(const KZ4XAdES& x) {
    return x.m_canonicalMarks;
  }
  static void SetLoadedDocumentShape(KZ4XAdES& x, const std::vector<std::string>& names,
                                     const std::vector<int32_t>& emptyXmlnsElements) {
    x.m_elementNames = names;
    x.m_emptyXmlnsElements = emptyXmlnsElements;
  }
  // end of text-level canonicalisation

  // signing settings
  static const std::string& PolicySource(const KZ4XAdES& x) { return x.m_epesPolicySource; }
  static const std::string& PolicyQualifier(const KZ4XAdES& x) { return x.m_epesQualifier; }
  static const std::string& CertificateSha1(const KZ4XAdES& x) { return x.m_certificateSha1; }
  static const std::vector<unsigned char>& PfxData(const KZ4XAdES& x) { return x.m_pfxData; }
  static const std::string& PfxPassword(const KZ4XAdES& x) { return x.m_pfxPassword; }
  static const std::string& PfxText(const KZ4XAdES& x) { return x.m_pfxText; }
  // end of signing settings

  // signing
  // The text the enveloped digest was taken of: on the streaming route the stored text behind
  // its declaration, which that route digests where it stands.
  static std::string EnvelopedText(const KZ4XAdES& x) {
    if (x.m_streamedDigested) {
      return x.m_signatureDocument.substr(StreamedDocument::BodyStart(x.m_signatureDocument));
    }
    return x.m_envelopedText;
  }
  // end of signing

  // inspection getters
  static xercesc::DOMNode* GetXadesUnsignedNodeList(KZ4XAdES& x, KZ4XMLObject& document,
                                                    std::string& xadesPrefix) {
    return x.GetXadesUnsignedNodeList(document, xadesPrefix);
  }
  // end of inspection getters

  // time stamps
  static std::vector<unsigned char> GetCertificate(KZ4XAdES& x, KZ4XMLObject& signature,
                                                   const std::string& dsPrefix) {
    return x.GetCertificate(signature, dsPrefix);
  }
  static std::string GetXadesXLData(KZ4XAdES& x, KZ4XMLObject& qualifying) {
    return x.GetXadesXLData(qualifying);
  }
  static std::string GetXadesAData(KZ4XAdES& x, KZ4XMLObject& qualifying) {
    return x.GetXadesAData(qualifying);
  }
  static int32_t GetPrefix(KZ4XAdES& x, xercesc::DOMNode* start, std::string& dsPrefix,
                           std::string& xadesPrefix, std::vector<xercesc::DOMNode*>& nodes) {
    return x.GetPrefix(start, dsPrefix, xadesPrefix, nodes);
  }
  static std::string SendDataToTSAServer(KZ4XAdES& x, KZ4XMLObject& signature, const char* address,
                                         const char* login, const char* password,
                                         const char* dsPrefix, int32_t& outcome) {
    KZ4XAdES::TokenRequestWindow window;
    return x.SendDataToTSAServer(signature, address, login, password, dsPrefix, outcome, window);
  }
  // end of time stamps

  // signature reader's checks
  // Marks text as the engine's verification does before it builds a reader; the marks go to the
  // object's list, which the reader borrows.
  static int32_t MarkForVerification(KZ4XAdES& x, std::string& text) {
    return x.CanonicalStart(text, text, nullptr, 0, nullptr, nullptr);
  }
  static std::vector<CanonicalMark>* Marks(KZ4XAdES& x) { return &x.m_canonicalMarks; }
  // end of signature reader's checks

  // document routes
  static int32_t CanonicalStart(KZ4XAdES& x, const std::string& text, std::string& result,
                                std::string* doctype) {
    return x.CanonicalStart(text, result, doctype, 0, nullptr, nullptr);
  }
  static int32_t CanonicalEnd(KZ4XAdES& x, const std::string& text, std::string& result,
                              int32_t mode) {
    return x.CanonicalEnd(text, result, mode, nullptr, nullptr);
  }
  static int32_t Reserialise(KZ4XAdES& x, const std::string& text, bool s1, bool s2, bool s3,
                             bool s4, bool s5, std::string& output) {
    return x.Reserialise(text, s1, s2, s3, s4, s5, output);
  }
  static std::optional<std::string> DigestEnvelopedDocument(KZ4XAdES& x,
                                                            const std::string& dsPrefix) {
    return x.DigestEnvelopedDocument(dsPrefix);
  }
  static const std::string& EnvelopedDigest(const KZ4XAdES& x) { return x.m_envelopedDigest; }
  // end of document routes
};
