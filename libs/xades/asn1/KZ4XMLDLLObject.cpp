#include "KZ4XMLDLLObject.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>

#include "Asn1Text.h"
#include "KZ4XMLCertificate.h"

namespace {

// Copies the text with its terminator when the caller's buffer takes it (see the header) and
// returns its length.
int CopyToCallerBuffer(const std::string& text, char* buffer, int size) {
  const int length = text.size() > INT_MAX ? INT_MAX : static_cast<int>(text.size());
  if (buffer != nullptr && length > 0 && size >= length) {
    std::memcpy(buffer, text.data(), static_cast<size_t>(length));
    buffer[length] = '\0';
  }
  return length;
}

// The first CRL address the certificate names, by the certificate field reader's rules.
std::string FirstCrlAddress(const std::vector<unsigned char>& der) {
  KZ4XMLCertificate certificate(der);
  const std::vector<std::string> addresses = certificate.GetCrlAddresses();
  return addresses.empty() ? std::string() : addresses.front();
}

}  // namespace

KZ4XMLDLLObject::KZ4XMLDLLObject() = default;

KZ4XMLDLLObject::~KZ4XMLDLLObject() = default;

int KZ4XMLDLLObject::setBer(const unsigned char* bytes, int length) {
  if (bytes == nullptr || length < 1) {
    return -1;
  }
  return KZ4XMLObject::setBer(std::vector<unsigned char>(bytes, bytes + length));
}

int KZ4XMLDLLObject::setXml(const char* text) { return KZ4XMLObject::setXml(text, true); }

int KZ4XMLDLLObject::setXml_t(const char16_t* /*text*/, int /*flags*/) { return -1; }

void KZ4XMLDLLObject::setDoc(xercesc::DOMDocument* document) { KZ4XMLObject::setDoc(document); }

int KZ4XMLDLLObject::getValue(const char* path, int index, char* buffer, int size) {
  return CopyToCallerBuffer(KZ4XMLObject::getValue(path, index), buffer, size);
}

int KZ4XMLDLLObject::getElement(const char* path, int index, char* buffer, int size) {
  return CopyToCallerBuffer(KZ4XMLObject::getElement(path, index), buffer, size);
}

int KZ4XMLDLLObject::getXml(char* buffer, int size) {
  return CopyToCallerBuffer(KZ4XMLObject::getXml(), buffer, size);
}

// Each result text is computed before the one held so far is released, so that an argument
// that is (wrongly) the object's own result text is still readable while it is used.
const char* KZ4XMLDLLObject::getXml() { return keepResult(KZ4XMLObject::getXml()); }

const char* KZ4XMLDLLObject::getElementbyID(const char* idList) {
  return keepResult(KZ4XMLObject::getElementById(idList));
}

const char* KZ4XMLDLLObject::getValuebyId(const char* idList) {
  return keepResult(KZ4XMLObject::getValueById(idList));
}

const char* KZ4XMLDLLObject::getCrlAddress(const unsigned char* bytes, int length) {
  std::string address;
  if (bytes != nullptr && length > 0) {
    address = FirstCrlAddress(std::vector<unsigned char>(bytes, bytes + length));
  }
  return keepResult(address);
}

int KZ4XMLDLLObject::checkId(int n, const char* const* texts) {
  std::vector<std::string> copies;
  if (texts != nullptr && n > 0) {
    copies.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      // A missing text matches nothing, as an empty one.
      copies.emplace_back(texts[i] != nullptr ? texts[i] : "");
    }
  }
  return KZ4XMLObject::checkId(copies);
}

int KZ4XMLDLLObject::setElement(const char* path, const char* fragment, int index) {
  return KZ4XMLObject::setElement(path, fragment, index, 0);
}

int KZ4XMLDLLObject::setElement2(const char* path, const char* text, int index) {
  return KZ4XMLObject::setElement2(path, text, index);
}

int KZ4XMLDLLObject::setIdElement(const char* path, const char* fragment, int index,
                                  const char* idValue) {
  return KZ4XMLObject::setIdElement(path, fragment, index, idValue);
}

int KZ4XMLDLLObject::delElement(const char* path, int index) {
  return KZ4XMLObject::delElement(path, index);
}

int KZ4XMLDLLObject::delElementyId(const char* idList) {
  return KZ4XMLObject::delElementById(idList);
}

const char* KZ4XMLDLLObject::keepResult(const std::string& text) {
  m_resultText.reset();
  if (text.empty()) {
    return nullptr;
  }
  m_resultText = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(m_resultText.get(), text.c_str(), text.size() + 1);
  return m_resultText.get();
}
