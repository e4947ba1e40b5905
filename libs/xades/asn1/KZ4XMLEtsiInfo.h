// The view of one signer of a CMS signed message: issuer and serial number, the signed
// attributes this system's signatures use, and nested views for countersignatures and
// time-stamp tokens. The lists grow with every signer read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KZ4XAdESExport.h"
#include "KZ4XMLObject.h"

class CmsMessage;
struct CmsAttribute;
struct CmsSignerRecord;

class KZ4XADES_API KZ4XMLEtsiInfo : public KZ4XMLObject {
 public:
  KZ4XMLEtsiInfo();
  // reader is a KZ4XMLEtsi: the view shares its open message.
  explicit KZ4XMLEtsiInfo(void* reader);
  // A view on an already opened message (KZ4XMLEtsi::MessageHandle).
  KZ4XMLEtsiInfo(unsigned char* bytes, void* messageHandle);
  // A copy has the same lists, views, kind and message, and an empty result slot.
  KZ4XMLEtsiInfo(const KZ4XMLEtsiInfo& other);
  KZ4XMLEtsiInfo& operator=(const KZ4XMLEtsiInfo& other);
  ~KZ4XMLEtsiInfo() override;

  // 0 read; -1 no message; -2 no such signer; -3 nothing to read.
  int readSignerInfo(int index);
  // Reads a DER SignerInfo; 0 read, -4 when it does not decode.
  int readSignerInfo(const unsigned char* signerInfo, int length);
  int readSign(const std::vector<CmsAttribute>& attributes);
  int readUnSign(const std::vector<CmsAttribute>& attributes);

  // 0 and the first certificate of the message; -1 no message, -2 query failed.
  int getCert(std::vector<unsigned char>& certificate);
  // 0 and the encapsulated content; -1 no message, -2 none, -3 empty.
  int getContent(std::vector<unsigned char>& content);
  unsigned char* _getContent(int& length, int& status);
  std::string getNameSignFile();
  char* _getNameSignFile(int& status);
  char* _getSignTime(int& status);
  unsigned char* _getSHA1File(int& length, int& status);
  unsigned char* _mysha1(const unsigned char* data, int length, int& status);
  char* _getIssuerName(int& status);
  unsigned char* _getSerialNumber(int& length, int& status);

  uint32_t reservedWord = 0;
  std::string reservedText;
  std::vector<std::vector<unsigned char>> contentTypes;
  std::vector<std::vector<unsigned char>> messageDigests;
  std::vector<std::string> signingTimes;
  std::vector<std::string> descriptions;
  std::vector<int32_t> descriptionKinds;
  std::vector<std::vector<unsigned char>> serialNumbers;
  std::vector<std::string> issuerNames;
  std::vector<std::vector<unsigned char>> certificateHashes;
  // Least significant byte first, as the platform's signer record gives it.
  std::vector<unsigned char> signerSerialNumber;
  std::string signerIssuer;  // DER of the issuer Name
  std::vector<KZ4XMLEtsiInfo> nestedViews;
  int32_t kind = 0;  // 0 signer, 2 countersignature, 3 time-stamp token signer
  const unsigned char* sourceBytes = nullptr;

 private:
  void ReadRecord(const CmsSignerRecord& record);
  unsigned char* KeepBytes(const std::vector<unsigned char>& bytes);
  char* KeepText(const std::string& text);

  std::shared_ptr<CmsMessage> m_message;
  std::unique_ptr<unsigned char[]> m_result;
};
