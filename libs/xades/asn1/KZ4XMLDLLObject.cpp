#include "KZ4XMLDLLObject.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>

#include "AsciiCase.h"
#include "Asn1Text.h"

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

constexpr char kCrlDistributionPointsOid[] = "551d1f";  // 2.5.29.31, as the XML form writes it
constexpr char kExtensionPath[] = "SEQUENCE/SEQUENCE/Context-Specific/SEQUENCE/SEQUENCE";
constexpr char kDistributionPointPath[] = "SEQUENCE/SEQUENCE/Context-Specific";
constexpr char kGeneralNamePath[] =
    "SEQUENCE/SEQUENCE/Context-Specific/Context-Specific/Context-Specific";
constexpr int kFullNameOrder = 0;
constexpr int kUriOrder = 6;

// The hex text of the CRL distribution points extension's value in the certificate's XML form:
// each Extension of the [3] extensions holds one OBJECT_IDENTIFIER and one OCTET_STRING (after
// the critical flag, when there is one), so the k-th of each belong together.
std::string CrlDistributionPointsValue(KZ4XMLObject& certificate) {
  const std::string extension = std::string(kExtensionPath) + "/";
  const int count = certificate.getCount(kExtensionPath);
  for (int k = 0; k < count; ++k) {
    const std::string oid = certificate.getValue((extension + "OBJECT_IDENTIFIER").c_str(), k);
    if (kz4::text::ToLowerAscii(oid) == kCrlDistributionPointsOid) {
      return certificate.getValue((extension + "OCTET_STRING").c_str(), k);
    }
  }
  return {};
}

// The first uniformResourceIdentifier of a distribution point's full name, as the certificate
// field reader finds its first CRL address; empty when there is none.
std::string FirstCrlAddress(const std::vector<unsigned char>& der) {
  KZ4XMLObject certificate;
  if (certificate.setBer(der) < 0) {
    return {};
  }
  std::string value = CrlDistributionPointsValue(certificate);
  if (value.empty()) {
    return {};
  }
  KZ4XMLObject points;
  if (points.setBer(HexTextToBytes(value)) < 0) {
    return {};
  }
  bool named = false;
  const int fields = points.getCount(kDistributionPointPath);
  for (int i = 0; i < fields && !named; ++i) {
    named = points.getOrder(kDistributionPointPath, i) == kFullNameOrder;
  }
  if (!named) {
    return {};
  }
  const int names = points.getCount(kGeneralNamePath);
  for (int i = 0; i < names; ++i) {
    if (points.getOrder(kGeneralNamePath, i) == kUriOrder) {
      std::string hex = points.getValue(kGeneralNamePath, i);
      const std::vector<unsigned char> bytes = HexTextToBytes(hex);
      return std::string(bytes.begin(), bytes.end());
    }
  }
  return {};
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
