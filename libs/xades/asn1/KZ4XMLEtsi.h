// A CMS signed message held as bytes and opened for decoding on demand: its certificates, its
// signers and the verification of one signer's signature. OpenSSL's CMS decoder stands in for
// the platform's low-level message functions.
#pragma once

#include <memory>
#include <vector>

#include "KZ4XAdESExport.h"
#include "KZ4XMLObject.h"

class CmsMessage;

class KZ4XADES_API KZ4XMLEtsi : public KZ4XMLObject {
 public:
  KZ4XMLEtsi();
  explicit KZ4XMLEtsi(const std::vector<unsigned char>& message);
  // A copy holds the same bytes, no open message and an empty result slot.
  KZ4XMLEtsi(const KZ4XMLEtsi& other);
  KZ4XMLEtsi& operator=(const KZ4XMLEtsi& other);
  ~KZ4XMLEtsi() override;

  // Replaces the held bytes and closes the message.
  void AddSign(const std::vector<unsigned char>& message);
  void CryptMsgMyClose();
  // Opens the message; true when it decodes, and the object then holds these bytes. On failure
  // the held bytes stay and queries fail with -2 until the message is opened again or closed.
  bool _cryptMsgMyOpen(std::vector<unsigned char>& message);
  bool _cryptMsgMyOpen(unsigned char* data, int length);

  // Queries on the held message (opened first when needed) or, with a message, on that one
  // alone. Counts: -2 query failed. Certificates: 0 and the certificate, -2 none at the index.
  int getCertCount();
  int getCertCount(const std::vector<unsigned char>& message);
  int getCert(std::vector<unsigned char>& certificate, int index);
  int getCert(const std::vector<unsigned char>& message, std::vector<unsigned char>& certificate,
              int index);
  // The certificate in a block the object keeps until its next such call; status as getCert.
  // Never null: one byte when there is nothing to return.
  unsigned char* _getCert(int& length, int& status, int index);
  int getSignCount();
  int getSignCount(const std::vector<unsigned char>& message);
  // 0 the signer's signature verifies with the certificate the message carries; -1 it fails
  // (or the content is detached); -3 the content does not match its digest.
  int verifyBer(const std::vector<unsigned char>& message, int signerIndex);
  int verifyBer(int signerIndex);

  // The open message (null when none), for views of its signers.
  void* MessageHandle() const;
  const std::vector<unsigned char>& MessageBytes() const { return m_message; }

 private:
  bool OpenHeld();
  template <typename Query>
  int OneOff(const std::vector<unsigned char>& message, Query query);

  std::shared_ptr<CmsMessage> m_handle;
  std::unique_ptr<unsigned char[]> m_result;
  std::vector<unsigned char> m_message;
};
