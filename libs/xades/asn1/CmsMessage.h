// A CMS message opened for decoding: the stand-in for the platform's message handle. Views of
// the message share it, so it lives as long as the last of them.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "OpenSslProtocolOwned.h"

// One attribute of a SignerInfo: its type as dotted text and the DER of its first value (empty
// when it has none).
struct CmsAttribute {
  std::string oid;
  std::vector<unsigned char> firstValue;
};

// The parts of a SignerInfo the reader uses.
struct CmsSignerRecord {
  std::vector<unsigned char> issuerDer;
  std::vector<unsigned char> serial;  // INTEGER content octets, most significant first
  std::vector<CmsAttribute> signedAttributes;
  std::vector<CmsAttribute> unsignedAttributes;
};

class CmsMessage : public std::enable_shared_from_this<CmsMessage> {
 public:
  // Always an object; Valid() tells whether the bytes decoded as a CMS message.
  static std::shared_ptr<CmsMessage> Open(std::span<const unsigned char> der);

  bool Valid() const { return m_cms != nullptr; }
  // -2 when the message is not a signed one.
  int CertificateCount() const;
  int SignerCount() const;
  // False when there is no such certificate.
  bool Certificate(int index, std::vector<unsigned char>& out) const;
  // 0 read, -2 no such signer.
  int Signer(int index, CmsSignerRecord& out) const;
  // 0 and the encapsulated content; -2 no content (detached or not decoded), -3 empty.
  int Content(std::vector<unsigned char>& out) const;
  // 0 verified; -1 the signer, its certificate or the signature over the signed attributes
  // fails, or there is no content; -3 the content digest does not match.
  int Verify(int signerIndex);

 private:
  kz4::openssl::CmsContentInfoPtr m_cms;
};

// A DER SignerInfo (a countersignature's value) as a record; false when it does not decode.
bool DecodeSignerInfo(std::span<const unsigned char> der, CmsSignerRecord& out);
