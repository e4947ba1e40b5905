// The XAdES signing and verification context: one object per signature or check. This header
// holds the object's shared frame: its data, errors, log, result slots and the hash choice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CanonicalMark.h"
#include "KZ4Error.h"
#include "KZ4LogFile.h"
#include "KZ4XAdESExport.h"
#include "KZ4XML.h"

// Hash type codes of KZ4XAdES::SetHashType and the two process-wide hash selectors.
inline constexpr uint32_t KZ4XADES_HASH_SHA1 = 0;
inline constexpr uint32_t KZ4XADES_HASH_SHA256 = 1;
inline constexpr uint32_t KZ4XADES_HASH_SHA512 = 3;

// Mask bits of KZ4XAdES::SetHashType: which selector takes the type.
inline constexpr uint32_t KZ4XADES_HASH_REFERENCES = 0x00000001;  // reference and object digests
inline constexpr uint32_t KZ4XADES_HASH_SIGNATURE = 0x00010000;   // the signature algorithm

// Keeps the place of the time-stamp token the object holds until the token class joins it.
struct KZ4XAdESTimeStampPlace {};

class KZ4XADES_API KZ4XAdES : public KZ4XML {
 public:
  // Also resets both process-wide hash selectors to SHA-1, for every object of the process.
  KZ4XAdES();
  ~KZ4XAdES();
  // The object owns heap blocks and handed-out result blocks; no copy may share them.
  KZ4XAdES(const KZ4XAdES&) = delete;
  KZ4XAdES& operator=(const KZ4XAdES&) = delete;

  static uint32_t GetVersion();

  uint32_t GetLastError();
  // Logs "GetLastErrorDescription", then answers as KZ4Error::GetLastErrorDescription.
  uint32_t GetLastErrorDescription(uint32_t* size, char* buffer);
  // Opens (truncating) the named log file, or closes the log for a null or empty name, and turns
  // logging on. Always true, even when the file cannot be opened.
  bool LogAllOperation(const char* fileName);

  // Sets the reference digest selector (mask bit 0) and/or the signature hash selector (mask bit
  // 16) to the type (KZ4XADES_HASH_*). False with 0xA0000002 and nothing changed for a mask of 0
  // or an unknown type; other mask bits are ignored.
  bool SetHashType(uint32_t mask, uint32_t type);
  // The current process-wide selectors (KZ4XADES_HASH_*).
  static int32_t GetReferenceDigestType();
  static int32_t GetSignatureHashType();

  // Keeps a copy of the text (null: none); always true.
  bool SetSigningCertificateURI(const char* uri);
  // Not provided: logs "SetSignatureProductionPlace" and answers false, the record unchanged.
  bool SetSignatureProductionPlace(const char* city, const char* province, const char* postalCode,
                                   const char* country);
  // Forgets the certificate choice, the signature document, the PFX and every object to sign;
  // everything else stays. Always true.
  bool clear();

 private:
  friend class KZ4XAdESTestAccess;

  void clearObject();

  // Result slots. A narrow result replaces the previous narrow block; a UTF-16 result replaces
  // the previous UTF-16 block and frees the narrow one too. The caller never frees a block and
  // must copy the text before the next such call; the destructor frees both. Null when memory
  // runs out (the slot is then empty).
  const char* SetNarrowResult(std::string_view text);
  const char16_t* SetWideResult(std::u16string_view text);

  // Logs through m_log when logging is on (printf-style).
  void LogOperation(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Records the code with "KZ4XAdES::<text>" and logs "<text>"; answers the code.
  uint32_t RecordFailure(uint32_t code, const char* text);

  std::string m_envelopedText;
  std::unique_ptr<unsigned char[]> m_buffer1;
  std::unique_ptr<unsigned char[]> m_buffer2;
  std::unique_ptr<unsigned char[]> m_buffer3;
  std::unique_ptr<unsigned char[]> m_buffer4;
  KZ4XAdESTimeStampPlace m_timeStamp;
  std::unique_ptr<char[]> m_signingCertificateUri;
  std::unique_ptr<char[]> m_reservedText;
  KZ4LogFile m_logFile;
  std::string m_signatureDocument;
  std::string m_doctype;
  std::vector<CanonicalMark> m_canonicalMarks;
  std::string m_tslText1;
  std::string m_tslText2;
  std::string m_tslText3;
  std::vector<std::vector<unsigned char>> m_ocspCertificates;
  std::vector<std::vector<unsigned char>> m_xlCertificates;
  std::vector<std::vector<unsigned char>> m_xlCrls;
  std::vector<std::vector<unsigned char>> m_xlOcspResponses;
  std::vector<unsigned char> m_xlBytes;
  std::vector<std::string> m_cCertList1;
  std::vector<std::string> m_cCertList2;
  std::vector<std::string> m_cCertList3;
  std::vector<std::string> m_cCertList4;
  std::vector<std::string> m_cCertList5;
  std::vector<std::string> m_cCrlList1;
  std::vector<std::string> m_cCrlList2;
  std::vector<std::string> m_cCrlList3;
  std::vector<std::string> m_cCrlList4;
  int32_t m_commitmentType = 0;
  char* m_narrowResult = nullptr;    // global-heap block
  char16_t* m_wideResult = nullptr;  // global-heap block
  std::vector<int32_t> m_refDigestTypes;
  std::vector<std::vector<unsigned char>> m_refDigests;
  std::vector<std::string> m_refNames;
  std::vector<std::string> m_refSources;
  std::vector<int32_t> m_refKinds;
  std::vector<int32_t> m_objectTypes;
  std::vector<std::string> m_objectContents;
  std::vector<std::string> m_objectDescriptions;
  std::vector<unsigned char> m_pfxData;
  std::string m_pfxPassword;
  std::string m_pfxText;
  std::string m_envelopedDigest;
  int32_t m_envelopedDigestType = 0;  // set before use
  std::string m_certificateSha1;
  std::vector<std::string> m_elementNames;
  std::vector<int32_t> m_emptyXmlnsElements;
  bool m_hasXmlDeclaration = true;
  std::string m_epesPolicyId;
  std::string m_epesPolicyDigest;
  std::string m_epesPolicySource;
  std::string m_epesQualifier;
  int32_t m_epesVerifyResult = 0;
  KZ4LogFile* m_log = nullptr;  // null: logging off; else &m_logFile
  uint32_t m_reserved = 0;
  std::vector<std::pair<std::string, std::string>> m_reservedPairs;
  KZ4Error m_error;
};
