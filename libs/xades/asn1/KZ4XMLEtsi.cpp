/*
 * Holds one CMS message as bytes and decodes it only when a query needs it. The count and
 * certificate queries pass through OpenHeld, which opens the held bytes once and reuses the handle
 * until AddSign or CryptMsgMyClose drops it. Their forms that take a message swap it in through
 * OneOff, run the same query and put the held bytes back. Signature verification stands apart: it
 * decodes the message afresh and leaves the handle alone.
 */
#include "KZ4XMLEtsi.h"

#include <cstring>
#include <vector>

#include "CmsMessage.h"

KZ4XMLEtsi::KZ4XMLEtsi() = default;

KZ4XMLEtsi::KZ4XMLEtsi(const std::vector<unsigned char>& message) : m_message(message) {}

KZ4XMLEtsi::KZ4XMLEtsi(const KZ4XMLEtsi& other) : KZ4XMLObject(other), m_message(other.m_message) {}

KZ4XMLEtsi& KZ4XMLEtsi::operator=(const KZ4XMLEtsi& other) {
  if (this != &other) {
    KZ4XMLObject::operator=(other);
    m_handle.reset();
    m_result.reset();
    m_message = other.m_message;
  }
  return *this;
}

KZ4XMLEtsi::~KZ4XMLEtsi() = default;

void KZ4XMLEtsi::AddSign(const std::vector<unsigned char>& message) {
  m_message = message;
  CryptMsgMyClose();
}

void KZ4XMLEtsi::CryptMsgMyClose() { m_handle.reset(); }

bool KZ4XMLEtsi::_cryptMsgMyOpen(std::vector<unsigned char>& message) {
  // The handle is set even when decoding fails. OpenHeld then finds it non-null and does not try
  // again, so bad bytes are decoded once and not on every query.
  m_handle = CmsMessage::Open(message);
  if (!m_handle->Valid()) {
    return false;
  }
  m_message = message;
  return true;
}

bool KZ4XMLEtsi::_cryptMsgMyOpen(unsigned char* data, int length) {
  if (data == nullptr || length < 1) {
    return false;
  }
  std::vector<unsigned char> copy(data, data + length);
  return _cryptMsgMyOpen(copy);
}

void* KZ4XMLEtsi::MessageHandle() const { return m_handle.get(); }

bool KZ4XMLEtsi::OpenHeld() {
  if (!m_handle) {
    std::vector<unsigned char> held = m_message;
    _cryptMsgMyOpen(held);
  }
  return m_handle && m_handle->Valid();
}

// Holds the given message for one query and puts the own bytes back, closed.
template <typename Query>
int KZ4XMLEtsi::OneOff(const std::vector<unsigned char>& message, Query query) {
  const std::vector<unsigned char> kept = m_message;
  AddSign(message);
  const int result = query();
  // AddSign also closes the handle, so the next query on the held bytes decodes them again, even
  // if they were open before.
  AddSign(kept);
  return result;
}

int KZ4XMLEtsi::getCertCount() { return OpenHeld() ? m_handle->CertificateCount() : -2; }

int KZ4XMLEtsi::getCertCount(const std::vector<unsigned char>& message) {
  return OneOff(message, [this] { return getCertCount(); });
}

int KZ4XMLEtsi::getCert(std::vector<unsigned char>& certificate, int index) {
  if (!OpenHeld() || !m_handle->Certificate(index, certificate)) {
    return -2;
  }
  return certificate.empty() ? -3 : 0;
}

int KZ4XMLEtsi::getCert(const std::vector<unsigned char>& message,
                        std::vector<unsigned char>& certificate, int index) {
  return OneOff(message, [&] { return getCert(certificate, index); });
}

unsigned char* KZ4XMLEtsi::_getCert(int& length, int& status, int index) {
  std::vector<unsigned char> certificate;
  status = getCert(certificate, index);
  length = static_cast<int>(certificate.size());
  const bool some = status == 0 && !certificate.empty();
  // make_unique zeroes the block, so one zero byte follows the certificate: 900 bytes give a block
  // of 901 and a length of 900. The earlier block is freed here.
  m_result = std::make_unique<unsigned char[]>(some ? certificate.size() + 1 : 1);
  if (some) {
    std::memcpy(m_result.get(), certificate.data(), certificate.size());
  }
  return m_result.get();
}

int KZ4XMLEtsi::getSignCount() { return OpenHeld() ? m_handle->SignerCount() : -2; }

int KZ4XMLEtsi::getSignCount(const std::vector<unsigned char>& message) {
  return OneOff(message, [this] { return getSignCount(); });
}

int KZ4XMLEtsi::verifyBer(const std::vector<unsigned char>& message, int signerIndex) {
  // A message of its own: the held one and its handle stay as they are.
  const std::shared_ptr<CmsMessage> opened = CmsMessage::Open(message);
  return opened->Valid() ? opened->Verify(signerIndex) : -1;
}

// Works from the bytes, so a handle left by a failed open does not matter here.
int KZ4XMLEtsi::verifyBer(int signerIndex) { return verifyBer(m_message, signerIndex); }
