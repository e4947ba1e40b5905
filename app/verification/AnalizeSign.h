// The main program's view of one signed document: one engine object loaded with it, the lists
// of its referenced files, and the readers the verification and signing screens use.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CarriedRevocationFinding.h"
#include "ErrorDescription.h"
#include "QualifiedVerdict.h"
#include "RevocationMoment.h"
#include "PathRefusal.h"
#include "ValidationDataItem.h"

class CKorvandelApp;
class KZ4XAdES;
enum class CarriedOcspSigner;

class AnalizeSign {
 public:
  // Empty: no document, no engine.
  AnalizeSign();
  // Empty, then SetSign(mode, source); whether the load worked is asked afterwards.
  AnalizeSign(int mode, const std::u16string& source);
  ~AnalizeSign();
  AnalizeSign(const AnalizeSign&) = delete;
  AnalizeSign& operator=(const AnalizeSign&) = delete;

  // Back to empty: no document, no engine, no file lists, no cached certificates and no
  // validation-data lists.
  void Clear();
  // Loads the document into a new engine object (mode 1: the text itself; 0: an address read by
  // the engine). 0 loaded, -1 not loaded; the engine object stays either way.
  int SetSign(int mode, const std::u16string& source);

  // The document as the engine holds it (UTF-16), and the XML text of its signature element;
  // empty when there is none.
  std::u16string GetSign();
  std::string GetXmlSign();
  // The form code: the engine's form plus 2 (2 plain XML-DSig, 3 BES, 4 T, +16 with X-L data,
  // +256 with an archive time stamp), 0 when the source is no XML document, 1 when it is no
  // signature document, -1 when it holds no signature.
  int GetXadesType();
  // Number of signatures, or -1.
  int GetNumberOfSign();
  // DER of the certificate of the countersignature with the Id, or with an empty Id of signature
  // n. 0, or -1 when there is none.
  int GetCertificate(const std::u16string& id, std::vector<uint8_t>& outDer, int n);
  // DER of the signer's certificate of signature 0 (also kept for the certificate ordering), or
  // empty.
  std::vector<uint8_t> ReadCertificate();
  // Signing time "YYYY-MM-DD hh:mm:ss " (every other character a blank), or empty.
  std::u16string GetSignTime();
  // Commitment code (1 to 6, -1 unknown) with its identifier, 0 and empty when there is none.
  int GetCommitmentType(std::u16string& outIdentifier);
  // The engine's policy outcome of the last signature check.
  int GetEpesVerify();
  // The address of the explicit policy document of signature 0, as its SPURI gives it; empty
  // when it names none.
  std::u16string GetPolicyAddress();
  // The engine's answer (negative on failure) with the XAdES and the XML-DSig prefix.
  int GetPrefix(std::string& outXadesPrefix, std::string& outDsPrefix);
  // Adds validation data (XML text) to the signature; 0 done, -1 not.
  int InsertDataInXadesXL(const std::u16string& xml);
  // Removes the signature's CertificateValues and RevocationValues; 0 done, -1 not (the
  // document unchanged, the reason through GetErrorDesc).
  int DeleteDataFromXadesXL();
  // Signature n of the document takes the validation data of `edited`, its own text (as
  // GetCountersignedFile gives it) edited there; every other byte stays. 0 done, -1 not (the
  // document unchanged).
  int ReplaceDataInXadesXL(int n, const std::u16string& edited);

  // Referenced files: address ("file:///" and the path, or empty when not found) and name as the
  // signature writes it, in parallel lists; same-document references apart.
  int SetSignedFile(const std::u16string& path, const std::u16string& name);
  // Adds the references of signature 0, found beside the signature file.
  int ReadSignedFile();
  // Loads text (mode 1) as the signature file at signatureFile holds it, with the references of
  // signature n found beside that file (ReadSignedFileOf). 0, or -1 when the text does not load.
  int SetSignBesideFile(const std::u16string& signatureFile, const std::u16string& text, int n);
  // The same for signature n of the document (its own references, not signature 0's).
  int ReadSignedFileOf(int n);
  int ClearSignedFiles();
  // Paths (the address without "file:///") and names.
  int GetSignedFiles(std::vector<std::u16string>& outPaths, std::vector<std::u16string>& outNames);
  int GetInternalReferences(std::vector<std::u16string>& outReferences);
  // Whether a reference read covers the document the signature lies in (URI ""): a signature
  // enveloped in a document signs that document too.
  bool CoversItsDocument() const { return m_coversItsDocument; }
  // Checks signature n with the referenced files at their addresses: 0 valid, -1 not (the
  // reason through GetErrorDesc).
  int VerifySignature(int n);
  // Hands the referenced files at their addresses to the engine, as VerifySignature does before
  // its check (the archive time stamps' checks read them too); false when a file written as an
  // address was not located or there is no engine.
  bool RegisterSignedFiles();

  // Time stamps, numbered as the engine numbers them (negative: the signature time stamps).
  // DER of the authority's certificate of stamp n, or empty.
  std::vector<uint8_t> ReadXadesTCertificate(int n);
  int VerifyXadesT(int n);
  // The stamp's time as "20YY-MM-DD hh:mm:ss", or empty; also makes the engine read the
  // document's validation data.
  std::u16string GetXadesTTimeStamp(int n);
  // Status of the authority's certificate of stamp n at the date ("yyyy-mm-dd" with an optional
  // " hh:mm:ss", UTC; empty: now), judged against its issuer in the stores without fetching
  // anything: an answer of CertificateStatusAnswer (see CertificateStatus.h). Given that
  // certificate (`authority`), the document's X-L data settle it first when they can, as they do
  // the signer's in VerifyCertificate.
  // With `answered` true, the authority's responder said "good" for `authority` at the date: as
  // for VerifyCertificate, that answer stands for the authority's CRL only.
  // With `revoked`, the authority's responder said "revoked" with that time and reason: the
  // engine judges it against the token's genTime (RFC 3161, section 4).
  int VerifyXadesTCertificate(const std::u16string& date, int n, const std::vector<uint8_t>& authority = {},
                              bool answered = false,
                              const std::optional<kz4::core::Revocation>& revoked = {});

  // The application object whose verification settings (trusted-list source, CRL and OCSP
  // server lists) the certificate status checks read and extend, under its server-lists lock.
  // Without one they see no servers and the carried CA list, and save nothing.
  void SetApp(CKorvandelApp* app) { m_pApp = app; }
  // The engine's check of the signer's certificate at the date in a check mode, answering the
  // code it left in its error record. By default the loaded engine is asked; tests script codes.
  using EngineCertificateCheck = std::function<uint32_t(const std::string& date, int checkMode)>;
  void SetEngineCertificateCheck(EngineCertificateCheck check) { m_engineCheck = std::move(check); }

  // Certificate status. The trusted-list source of the settings decides which qualified list
  // and which engine check mode are used. A certificate DER passed empty stands for the
  // certificate of signature 0 of the loaded document.
  // Status of the signer's certificate at the date ("yyyy-mm-dd" with an optional " hh:mm:ss"):
  // from the document's X-L data when they settle it at that date, else through the engine
  // (asked a second time in the lighter mode for the trusted-list sources). An answer of
  // CertificateStatusAnswer.
  // With `answered` (the signer's DER), the signer's responder said "good" at the date: that
  // answer stands for the signer's CRL only; the engine still judges the path, its trust, its
  // dates and every CRL at hand.
  // With `revoked`, the signer's responder said "revoked" with that time and reason: the engine
  // judges it at the date (it stands only when it came at or before the date).
  int VerifyCertificate(const std::u16string& date, const std::vector<uint8_t>& answered = {},
                        const std::optional<kz4::core::Revocation>& revoked = {});
  // After VerifyCertificate or VerifyXadesTCertificate judged through the engine: the judged
  // certificate's revocation (a CRL's or an answer's) that the engine found came after the time
  // judged, leaving it valid then; else nothing. Whether the last such check found a revocation
  // that stands (the engine's code "revoked").
  const std::optional<kz4::core::Revocation>& LaterRevocation() const { return m_laterRevocation; }
  bool JudgedRevoked() const { return m_judgedRevoked; }
  // After VerifyCertificate judged the signer not valid through the engine because an issuer on
  // its path may not issue certificates: that issuer's X.500 name, as the engine wrote it; else
  // empty.
  const std::string& RefusedIssuer() const { return m_refusedIssuer; }
  // After VerifyCertificate judged the signer not valid through the engine because X.509 refused
  // its path: the certificate objected to and OpenSSL's reason; else empty.
  const kz4::core::PathRefusal& RefusedPath() const { return m_refusal.refusal; }
  // After VerifyCertificate or VerifyXadesTCertificate left the status open because the engine
  // found no CRL for a level of the path: that level's certificate (DER), the one judged or one
  // above it; else empty.
  const std::vector<uint8_t>& CertificateWithoutCrl() const { return m_withoutCrl; }
  // Judges the certificate from the document's X-L values alone, at the current time: an OCSP
  // answer of its issuer telling a revocation, else a current CRL of its issuer, else its issuer's
  // answers (kz4::xades::status::JudgeFromCarriedData). 1 valid, 2 on hold, 3 revoked, 0 no CRL or answer speaks
  // for the time, -1 no engine, -2 clock failure,
  // -3 certificate unreadable, -4 no certificates in the validation data, -5 no valid issuer
  // there. What settled it is kept for CarriedFinding().
  int VerifyCertificateOffline(KZ4XAdES* engine, const std::vector<uint8_t>& certificateDer);
  // The same at the moment: the issuer valid and the CRL current then.
  int VerifyCertificateOffline(KZ4XAdES* engine, const std::vector<uint8_t>& certificateDer, std::time_t moment);
  // The status of the certificate from the document's X-L values at the date, as VerifyCertificate
  // and VerifyXadesTCertificate take them first: 1 or 0 valid, -1 revoked or on hold; nothing
  // when they do not settle it.
  std::optional<int> CarriedCertificateStatus(const std::vector<uint8_t>& certificate,
                                              const std::u16string& date);
  // What the last offline judgement found in the values.
  const CarriedRevocationFinding& CarriedFinding() const { return m_carriedFinding; }
  // Installs a CRL of the certificate's issuer from its configured CRL server (or, with
  // fromCertificate 1, from the distribution point the signer certificate names): 0 installed,
  // 1 installation failed, -1 no certificate, -2 certificate unreadable, -9 issuer name not
  // available, -3 issuer not found, -4 issuer not readable, -5 no SHA-1 of the issuer, -7 no
  // CRL address.
  int CheckCrl(int fromCertificate, const std::vector<uint8_t>& certificateDer);
  // Installs the CRL at m_strCrlAddress and records that address for the certificate's issuer:
  // 0 installed, -1 no address, -2 installation failed.
  int InstallCrl(const std::vector<uint8_t>& certificateDer);
  // Asks the OCSP responder of the certificate's issuer (configured, else named by the
  // certificate) for its status. stamp -1: the signer's certificate; k + 1: the authority's
  // certificate of time stamp k. The status (0 good, 1 revoked, 2 unknown), or -1 no
  // certificate, -2 unreadable, -9 issuer name not available or its responder locked, -3 issuer
  // not found, -4 issuer not readable, -5 no SHA-1 of the issuer, -7 no OCSP address, -8 no
  // status. outIssuerSha1 gets the issuer's SHA-1 text; outAddress, when given, the address
  // that was asked (empty when none was); outRevocation, when given, what a revoked answer's
  // entry (as the engine checked it) says of the revocation: its time and reason (nothing for
  // any other answer).
  int CheckOcsp(int stamp, std::u16string& outIssuerSha1, const std::vector<uint8_t>& certificateDer,
                std::u16string* outAddress = nullptr,
                std::optional<kz4::core::Revocation>* outRevocation = nullptr);
  // Asks the responder at the address for the certificate's status: 0 with the DER response
  // when the answer is good; -1 otherwise, after telling the user why.
  int GetOCSPFromServer(const std::u16string& address, const std::vector<uint8_t>& certificateDer,
                        const std::vector<uint8_t>& issuerDer, std::vector<uint8_t>& outResponse);
  // Before signing with the certificate of that SHA-1 thumbprint: 1 go on, 0 the user declined
  // to sign with a qualified certificate (JudgeQualified now, for a signature).
  int IsQualificate(const std::u16string& thumbprint);
  // The one answer on whether the certificate is qualified at the date text (MomentTexts.h;
  // unreadable: now), with the trusted-list source of the settings: KZ4Certificate's
  // JudgeQualified. The signing question, the page, its report and footer all take it.
  kz4::core::QualifiedVerdict JudgeQualified(const std::vector<uint8_t>& certificate,
                                             const std::u16string& date,
                                             kz4::core::QualifiedPurpose purpose) const;

  // Countersignatures, named by Id; an empty Id stands for signature n itself.
  int GetCountersignedFile(const std::u16string& id, int n, std::u16string& outText);
  // Form code of the countersignature's own text (as GetXadesType, other failures unchanged).
  int GetCountersignedXadesType(const std::u16string& id, int n);
  int VerifyCountersigned(const std::u16string& id);
  int GetCountersignedChildren(const std::u16string& id, int n);
  std::u16string GetCountersignedIdChild(int n, int i, const std::u16string& id);

  // Validation data of the document's X-L properties, read from the engine and ordered (see
  // ValidationDataOrder.h). Certificates first: the CRL and OCSP orderings use their order.
  // The number of items, or -1 when a certificate's names cannot be read.
  int GetCertificates();
  int GetCRLs();
  int GetOCSPs();
  // The validation values (certificates, CRLs, OCSP answers) the engine reads that stand after
  // the signature's newest archive time stamp that holds, which therefore protects none of them
  // (GetXadesXLArchiveCover 2 or 3); -1 when they cannot be read.
  int CountValuesAfterArchiveStamp();
  // How the validation values of signature n stand to its archive time stamps, judged over the
  // whole document with the signed files the engine was handed (RegisterSignedFiles): how many
  // a stamp covers or may cover (GetXadesXLArchiveCover 1 or 3: a stamp that holds, or one the
  // engine cannot judge there; they may not change), how many there are, and whether the
  // signature has an archive time stamp of either form. Nothing when they cannot be read.
  struct ArchiveCover {
    int covered = 0;
    int values = 0;
    bool stamped = false;
  };
  std::optional<ArchiveCover> ArchiveCoverOf(int n);
  // Order the given list (an empty list: the current one) into the object's list; its size.
  int OrderCertificates(std::vector<ValidationDataItem> list);
  int OrderCRLs(std::vector<ValidationDataItem> list);
  int OrderOCSPs(std::vector<ValidationDataItem> list);
  const std::vector<ValidationDataItem>& Certificates() const { return m_certificates; }
  const std::vector<ValidationDataItem>& Crls() const { return m_crls; }
  const std::vector<ValidationDataItem>& Ocsps() const { return m_ocsps; }
  // The same lists for the validation-data editor, which changes entries in place; the next
  // ordering call puts them in order again.
  std::vector<ValidationDataItem>& EditedCertificates() { return m_certificates; }
  std::vector<ValidationDataItem>& EditedCrls() { return m_crls; }
  std::vector<ValidationDataItem>& EditedOcsps() { return m_ocsps; }

  // Validates the signature element against the XML-DSig and XAdES schemas of the program's
  // data folder: the number of errors (0 valid), -1 no signature text, -2 / -3 the XML-DSig /
  // XAdES schema could not be loaded and the user, asked whether to try again, said No.
  int Parse();

  // The engine's last error code, 0 when it is the success code (then every output is empty).
  uint32_t GetErrorDesc(ErrorDescription& out);
  // The reason GetErrorDesc gives for an engine code and its description, in the current
  // language.
  static std::u16string ReasonText(uint32_t code, const std::u16string& libraryText);

  // Label and value alternating ("C", "PL", "O", ...), in the name's order, for the attribute
  // types the program shows; other attributes are left out. Values are UTF-8.
  static std::vector<std::string> GetNameFromCert(const std::vector<uint8_t>& nameDer);
  static std::vector<std::string> GetNameFromCert(const std::string& nameXml);
  // Reads an OCSP response (DER, or PEM armoured): the responder certificate's issuer as name
  // parts (none when the answer carries no certificate), the produced-at time as "YYYY-MM-DD hh:mm:ss", and the first single response's
  // issuer-name digest, issuer-key digest and serial number as one hexadecimal text. 0 read,
  // -1 not (outputs filled before the failing step keep their contents).
  static int GetIssuerNameFromOcsp(std::vector<std::string>& outNameParts, std::string& outTime,
                                   std::string& outRequestId, const std::vector<uint8_t>& response);
  // The same with the request identifier's three texts apart (issuer-name digest, issuer-key
  // digest, serial number).
  static int GetIssuerPartsFromOcsp(std::vector<std::string>& outNameParts, std::string& outTime,
                                    std::vector<std::string>& outRequestParts,
                                    const std::vector<uint8_t>& response) {
    return ReadOcspResponse(outNameParts, outTime, outRequestParts, response);
  }

  // The certificates signature 0 carries (KeyInfo, CertificateValues): the status checks offer
  // them to the certificate's path as the engine's verdict does.
  std::vector<std::vector<uint8_t>> SignatureCarried();

  // Path of the signature file whose text was loaded: the folder of its referenced files.
  std::u16string m_strSignaturePath;
  // CRL address the certificate checks install from.
  std::u16string m_strCrlAddress;

 private:
  // What the engine's check named of a path X.509 refused: an issuer that may not issue (X.500),
  // and the certificate objected to with OpenSSL's reason.
  struct EngineRefusal {
    std::string issuer;
    kz4::core::PathRefusal refusal;
    std::vector<uint8_t> withoutCrl;  // the engine's CertificateWithoutCrl
  };
  // The code the engine's certificate check (or the tests' replacement) leaves, and what it named
  // of a refused path (empty when nothing, and from the tests' replacement).
  uint32_t EngineCertificateCode(const std::string& date, int checkMode, EngineRefusal& outRefusal,
                                 const std::vector<uint8_t>& answered,
                                 const std::optional<kz4::core::Revocation>& revoked = {});
  // After the signer's level was judged valid through the stores (signerCode): the code of the
  // engine's pass over every level (flags 0), when it refuses the path or leaves a level without
  // a list or an answer for the time; else signerCode.
  uint32_t UpperLevelsCode(const std::string& date, uint32_t signerCode, EngineRefusal& outRefusal,
                           const std::vector<uint8_t>& answered,
                           const std::optional<kz4::core::Revocation>& revoked);
  // The trusted-list source of the application's settings (m_nTslMode), read under its lock; the
  // carried CA list without an application object.
  int TrustedListSource() const;
  // The certificate's status from the document's X-L data at the date (as VerifyCertificate takes
  // it): 1 or 0 valid (qualified or not by JudgeQualified at that date), -1 revoked or on hold;
  // nothing when the document has no X-L data or they do not settle it at that date.
  std::optional<int> StatusFromValidationData(const std::vector<uint8_t>& certificate, const std::string& date,
                                              kz4::core::QualifiedPurpose purpose);
  // The offline verdict of the certificate from the carried data, as the library judges them
  // (kz4::xades::status::JudgeFromCarriedData: an answer's revocation first, then a list, then
  // the answers' "good"; -5 without a carried issuer); records what settled it.
  int CarriedVerdict(const std::vector<uint8_t>& certificateDer, std::time_t moment);
  // The positions in Crls() of the lists the ordering placed at the certificate at that position
  // whose time ended before the moment.
  std::vector<size_t> EndedCrls(size_t position, std::time_t moment) const;
  // The carried answers about a certificate under an issuer (OcspAnswersFor), for the library's
  // judgement of carried data.
  std::function<std::vector<size_t>(const std::vector<unsigned char>&, const std::vector<unsigned char>&)>
  CarriedAnswersFor();
  // The positions in Ocsps() of every answer about the certificate from its issuer (both DER):
  // for that issuer and serial number, signed by the issuer or by a responder it gave OCSP
  // signing, wherever the ordering placed them.
  // Why the carried answers about the certificate settle nothing, into the finding: one of its
  // issuer says "unknown", or one is signed by a certificate of the issuer that may not sign
  // OCSP answers.
  void NoteUnsettlingAnswers(const std::vector<uint8_t>& certificate, const std::vector<uint8_t>& issuer);
  std::vector<size_t> OcspAnswersFor(const std::vector<uint8_t>& certificate,
                                     const std::vector<uint8_t>& issuer);
  // Who signed a carried answer for the issuer, judged with the carried certificates and CRLs; a
  // responder certificate is also looked for among the "CA" store's certificates.
  CarriedOcspSigner CarriedSignerOf(const std::vector<uint8_t>& answer, const std::vector<uint8_t>& issuer) const;
  // Whether the issuer or a responder it gave OCSP signing, standing then, signed the answer.
  bool AnsweredFor(const std::vector<uint8_t>& answer, const std::vector<uint8_t>& issuer) const;
  // The signature file whose folder holds the referenced files: m_strSignaturePath, else the
  // loaded address.
  std::u16string SignaturePathForFiles() const;
  // The archive-time-stamp standing (GetXadesXLArchiveCover) of every validation value of
  // signature n the engine reads (ReadDataXadesXLOf); nothing when they cannot be read.
  std::optional<std::vector<int32_t>> ValueArchiveCovers(int n);
  // GetIssuerNameFromOcsp with the request identifier's three texts apart.
  static int ReadOcspResponse(std::vector<std::string>& outNameParts, std::string& outTime,
                              std::vector<std::string>& outRequestParts,
                              const std::vector<uint8_t>& response);

  std::vector<ValidationDataItem> m_certificates;
  std::vector<ValidationDataItem> m_crls;
  std::vector<ValidationDataItem> m_ocsps;
  int m_nMode = -1;
  std::u16string m_strSource;
  std::unique_ptr<KZ4XAdES> m_pXades;
  std::vector<uint8_t> m_signerCert;
  std::vector<uint8_t> m_tsaCert;
  std::vector<std::u16string> m_fileAddresses;
  std::vector<std::u16string> m_fileNames;
  std::vector<std::u16string> m_internalRefs;
  bool m_coversItsDocument = false;
  CKorvandelApp* m_pApp = nullptr;
  EngineCertificateCheck m_engineCheck;
  CarriedRevocationFinding m_carriedFinding;
  std::string m_refusedIssuer;  // of the last VerifyCertificate (RefusedIssuer)
  std::optional<kz4::core::Revocation> m_laterRevocation;  // of the last check (LaterRevocation)
  bool m_judgedRevoked = false;                            // of the last check (JudgedRevoked)
  EngineRefusal m_refusal;      // of the last VerifyCertificate (RefusedPath)
  std::vector<uint8_t> m_withoutCrl;  // of the last check (CertificateWithoutCrl)
};
