/*
 * Turns one signer record of a CMS message into lists and fields that a caller can read. Both
 * readSignerInfo forms end in ReadRecord, which sorts signed attributes into the lists by object
 * identifier and turns countersignatures and time-stamp tokens into nested views of the same type.
 * A signer must be read before the getters of names, times and digests have something to return.
 * The methods whose names start with an underscore share one result block, so each call frees what
 * the one before it returned.
 */
#include "KZ4XMLEtsiInfo.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "Asn1Text.h"
#include "CmsMessage.h"
#include "DigestUtilities.h"
#include "HashAlgorithms.h"
#include "KZ4XMLCertificate.h"
#include "KZ4XMLEtsi.h"

namespace {

constexpr char kSignaturePolicy[] = "1.2.840.113549.1.9.16.2.15";
constexpr char kContentType[] = "1.2.840.113549.1.9.3";
constexpr char kSigningTime[] = "1.2.840.113549.1.9.5";
constexpr char kMessageDigest[] = "1.2.840.113549.1.9.4";
constexpr char kSigningCertificate[] = "1.2.840.113549.1.9.16.2.12";
constexpr char kIssuerAndSerial[] = "1.2.840.113549.1.9.10";
constexpr char kContentHints[] = "1.2.840.113549.1.9.16.2.4";
constexpr char kFileName[] = "1.2.616.1.113615.20.10.10.10";
constexpr char kCountersignature[] = "1.2.840.113549.1.9.6";
constexpr char kTimeStampToken[] = "1.2.840.113549.1.9.16.2.14";
using kz4::hash::kSha1;

// Values are read through the XML form that setBer builds, where the content is hex text; only the
// first match of the path counts.
std::vector<unsigned char> ValueBytes(KZ4XMLObject& value, const char* path) {
  std::string hex = value.getValue(path, 0);
  return HexTextToBytes(hex);
}

std::string ValueText(KZ4XMLObject& value, const char* path) {
  const std::vector<unsigned char> bytes = ValueBytes(value, path);
  return std::string(bytes.begin(), bytes.end());
}

template <typename T>
void AppendIfAny(std::vector<T>& list, T item) {
  // Nothing is added for an absent value, so the lists can differ in length and equal indexes in
  // two lists need not belong together.
  if (!item.empty()) {
    list.push_back(std::move(item));
  }
}

// "YYYYMMDDhhmmssZ" and "YYMMDDhhmmssZ" with separators; any other text as it is.
std::string FormatSigningTime(const std::string& time) {
  // Only the length decides: 15 characters mean a four-digit year, 13 a two-digit one.
  // "240131120000Z" gives "24-01-31 12:00:00"; no century is added and the Z is dropped.
  const size_t year = time.size() == 15 ? 4 : time.size() == 13 ? 2 : 0;
  if (year == 0) {
    return time;
  }
  return time.substr(0, year) + "-" + time.substr(year, 2) + "-" + time.substr(year + 2, 2) + " " +
         time.substr(year + 4, 2) + ":" + time.substr(year + 6, 2) + ":" + time.substr(year + 8, 2);
}

}  // namespace

KZ4XMLEtsiInfo::KZ4XMLEtsiInfo() = default;

KZ4XMLEtsiInfo::KZ4XMLEtsiInfo(void* reader) {
  if (reader != nullptr) {
    const KZ4XMLEtsi* etsi = static_cast<const KZ4XMLEtsi*>(reader);
    // Borrowed pointer into the reader's bytes: it holds only while the reader lives and its bytes
    // are not replaced. The message below is shared and can outlive the reader. A closed reader is
    // not opened here, and readSignerInfo(int) then returns -1.
    sourceBytes = etsi->MessageBytes().data();
    if (etsi->MessageHandle() != nullptr) {
      m_message = static_cast<CmsMessage*>(etsi->MessageHandle())->shared_from_this();
    }
  }
}

KZ4XMLEtsiInfo::KZ4XMLEtsiInfo(unsigned char* bytes, void* messageHandle) : sourceBytes(bytes) {
  if (messageHandle != nullptr) {
    m_message = static_cast<CmsMessage*>(messageHandle)->shared_from_this();
  }
}

// Written out because the unique_ptr result slot rules out a default copy, while nestedViews
// stores views by value. A new field has to be added here and in the assignment. The base copy
// brings no document along.
KZ4XMLEtsiInfo::KZ4XMLEtsiInfo(const KZ4XMLEtsiInfo& other)
    : KZ4XMLObject(other),
      reservedWord(other.reservedWord),
      reservedText(other.reservedText),
      contentTypes(other.contentTypes),
      messageDigests(other.messageDigests),
      signingTimes(other.signingTimes),
      descriptions(other.descriptions),
      descriptionKinds(other.descriptionKinds),
      serialNumbers(other.serialNumbers),
      issuerNames(other.issuerNames),
      certificateHashes(other.certificateHashes),
      signerSerialNumber(other.signerSerialNumber),
      signerIssuer(other.signerIssuer),
      nestedViews(other.nestedViews),
      kind(other.kind),
      sourceBytes(other.sourceBytes),
      m_message(other.m_message) {}

KZ4XMLEtsiInfo& KZ4XMLEtsiInfo::operator=(const KZ4XMLEtsiInfo& other) {
  if (this != &other) {
    KZ4XMLObject::operator=(other);
    reservedWord = other.reservedWord;
    reservedText = other.reservedText;
    contentTypes = other.contentTypes;
    messageDigests = other.messageDigests;
    signingTimes = other.signingTimes;
    descriptions = other.descriptions;
    descriptionKinds = other.descriptionKinds;
    serialNumbers = other.serialNumbers;
    issuerNames = other.issuerNames;
    certificateHashes = other.certificateHashes;
    signerSerialNumber = other.signerSerialNumber;
    signerIssuer = other.signerIssuer;
    nestedViews = other.nestedViews;
    kind = other.kind;
    sourceBytes = other.sourceBytes;
    m_message = other.m_message;
    m_result.reset();
  }
  return *this;
}

KZ4XMLEtsiInfo::~KZ4XMLEtsiInfo() = default;

// The view changes only when the signer is found. A second successful call replaces the issuer and
// serial number but appends to the lists, whose front the getters read, so use a fresh view for
// each signer.
int KZ4XMLEtsiInfo::readSignerInfo(int index) {
  if (!m_message || !m_message->Valid()) {
    return -1;
  }
  CmsSignerRecord record;
  if (m_message->Signer(index, record) != 0) {
    return -2;
  }
  ReadRecord(record);
  return 0;
}

// Needs no open message and sets none, so on a view filled only this way getCert and getContent
// return -1.
int KZ4XMLEtsiInfo::readSignerInfo(const unsigned char* signerInfo, int length) {
  CmsSignerRecord record;
  if (signerInfo == nullptr || length < 1 ||
      !DecodeSignerInfo(std::span(signerInfo, static_cast<size_t>(length)), record)) {
    return -4;
  }
  ReadRecord(record);
  return 0;
}

void KZ4XMLEtsiInfo::ReadRecord(const CmsSignerRecord& record) {
  signerIssuer.assign(record.issuerDer.begin(), record.issuerDer.end());
  // The record has the most significant byte first; copying it backwards turns 01 A2 into A2 01.
  signerSerialNumber.assign(record.serial.rbegin(), record.serial.rend());
  readSign(record.signedAttributes);
  readUnSign(record.unsignedAttributes);
}

int KZ4XMLEtsiInfo::readSign(const std::vector<CmsAttribute>& attributes) {
  for (const CmsAttribute& attribute : attributes) {
    KZ4XMLObject value;
    if (attribute.oid == kSignaturePolicy || attribute.firstValue.empty() ||
        value.setBer(attribute.firstValue) < 0) {
      continue;
    }
    KZ4XMLCertificate names;
    if (attribute.oid == kContentType) {
      AppendIfAny(contentTypes, ValueBytes(value, "OBJECT_IDENTIFIER"));
    } else if (attribute.oid == kSigningTime) {
      AppendIfAny(signingTimes, ValueText(value, "."));
    } else if (attribute.oid == kMessageDigest) {
      AppendIfAny(messageDigests, ValueBytes(value, "OCTET_STRING"));
    } else if (attribute.oid == kSigningCertificate) {
      // The path leads through the attribute's certificate list to the hash in an ESSCertID; the
      // longer one below goes on to the directory name of that entry's issuer.
      AppendIfAny(certificateHashes, ValueBytes(value, "SEQUENCE/SEQUENCE/SEQUENCE/OCTET_STRING"));
      AppendIfAny(
          issuerNames,
          names.NameToText(value.getElement(
              "SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/SEQUENCE/Context-Specific/SEQUENCE", 0)));
    } else if (attribute.oid == kIssuerAndSerial) {
      AppendIfAny(serialNumbers, ValueBytes(value, "SEQUENCE/INTEGER"));
      // issuerNames is fed by two kinds of attribute, so its front entry comes from whichever the
      // signer lists first.
      AppendIfAny(issuerNames, names.NameToText(value.getElement("SEQUENCE/SEQUENCE", 0)));
    } else if (attribute.oid == kContentHints || attribute.oid == kFileName) {
      const std::string text =
          ValueText(value, attribute.oid == kContentHints ? "SEQUENCE/UTF8String" : "OCTET_STRING");
      if (!text.empty()) {
        // Text and kind are added together so that their indexes match; getNameSignFile relies on
        // it.
        descriptions.push_back(text);
        descriptionKinds.push_back(attribute.oid == kContentHints ? 0 : 1);
      }
    }
  }
  return 0;
}

int KZ4XMLEtsiInfo::readUnSign(const std::vector<CmsAttribute>& attributes) {
  for (const CmsAttribute& attribute : attributes) {
    if (attribute.firstValue.empty()) {
      continue;
    }
    if (attribute.oid == kCountersignature) {
      KZ4XMLEtsiInfo view;
      if (view.readSignerInfo(attribute.firstValue.data(),
                              static_cast<int>(attribute.firstValue.size())) == 0) {
        view.kind = 2;
        nestedViews.push_back(view);
      }
    } else if (attribute.oid == kTimeStampToken) {
      // The view shares the token's message, which lives as long as a view refers to it.
      const std::shared_ptr<CmsMessage> token = CmsMessage::Open(attribute.firstValue);
      if (token->Valid()) {
        KZ4XMLEtsiInfo view(nullptr, token.get());
        // A token that opens is listed even when its signer 0 cannot be read, while a
        // countersignature that does not decode is left out.
        view.readSignerInfo(0);
        view.kind = 3;
        nestedViews.push_back(view);
      }
    }
  }
  return -1;
}

int KZ4XMLEtsiInfo::getCert(std::vector<unsigned char>& certificate) {
  if (!m_message) {
    return -1;
  }
  if (!m_message->Certificate(0, certificate)) {
    return -2;
  }
  return certificate.empty() ? -3 : 0;
}

int KZ4XMLEtsiInfo::getContent(std::vector<unsigned char>& content) {
  return m_message ? m_message->Content(content) : -1;
}

unsigned char* KZ4XMLEtsiInfo::_getContent(int& length, int& status) {
  std::vector<unsigned char> content;
  status = getContent(content);
  length = static_cast<int>(content.size());
  return KeepBytes(content);
}

std::string KZ4XMLEtsiInfo::getNameSignFile() {
  if (descriptions.empty()) {
    return {};
  }
  const std::string& text = descriptions.front();
  if (descriptionKinds.front() == 1) {
    return text;
  }
  const size_t marker = text.rfind("filename=\"");
  const size_t last = text.rfind('"');
  if (marker == std::string::npos || last == std::string::npos) {
    return {};
  }
  // Index of the opening quote. In filename="a.txt" the marker is at 0, the opening quote at 9 and
  // the last quote at 15, which leaves 5 characters from 10. Without a closing quote both
  // positions are the same and the name is empty.
  const size_t open = marker + std::strlen("filename=");
  return last > open ? text.substr(open + 1, last - open - 1) : std::string();
}

char* KZ4XMLEtsiInfo::_getNameSignFile(int& status) {
  status = 0;
  return KeepText(getNameSignFile());
}

char* KZ4XMLEtsiInfo::_getSignTime(int& status) {
  status = signingTimes.empty() ? -1 : 0;
  return KeepText(signingTimes.empty() ? std::string() : FormatSigningTime(signingTimes.front()));
}

// The digest comes from the message-digest attribute, whatever algorithm made it: with SHA-256 it
// has 32 bytes, so go by length and not by the name.
unsigned char* KZ4XMLEtsiInfo::_getSHA1File(int& length, int& status) {
  const bool none = messageDigests.empty();
  status = none ? -1 : 0;
  length = none ? 0 : static_cast<int>(messageDigests.front().size());
  return KeepBytes(none ? std::vector<unsigned char>() : messageDigests.front());
}

unsigned char* KZ4XMLEtsiInfo::_mysha1(const unsigned char* data, int length, int& status) {
  if (data == nullptr || length < 1) {
    status = -1;
    return KeepBytes({});
  }
  const std::vector<unsigned char> digest = ComputeDigest(data, static_cast<size_t>(length), kSha1);
  // No length is returned, so status 0 is what tells the caller that the block holds a full digest
  // of 20 bytes.
  status = digest.size() == kz4::hash::HashOfType(kSha1)->length ? 0 : -1;
  return KeepBytes(digest);
}

char* KZ4XMLEtsiInfo::_getIssuerName(int& status) {
  status = issuerNames.empty() ? -1 : 0;
  return KeepText(issuerNames.empty() ? std::string() : issuerNames.front());
}

unsigned char* KZ4XMLEtsiInfo::_getSerialNumber(int& length, int& status) {
  status = signerSerialNumber.empty() ? -1 : 0;
  length = static_cast<int>(signerSerialNumber.size());
  return KeepBytes(signerSerialNumber);
}

unsigned char* KZ4XMLEtsiInfo::KeepBytes(const std::vector<unsigned char>& bytes) {
  // The extra byte is zeroed by make_unique: it ends the text for KeepText and gives empty input a
  // block of one byte.
  m_result = std::make_unique<unsigned char[]>(bytes.size() + 1);
  std::copy(bytes.begin(), bytes.end(), m_result.get());
  return m_result.get();
}

char* KZ4XMLEtsiInfo::KeepText(const std::string& text) {
  return reinterpret_cast<char*>(KeepBytes(std::vector<unsigned char>(text.begin(), text.end())));
}
