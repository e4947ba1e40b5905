// Protected signature values: an outside library tells whether the first signature's value is a
// protected one and turns it into a replacement value. The library is the program folder's copy
// only, loaded by its absolute path and kept loaded; a replacement is stored only when the
// signature verifies with it.
#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>
#include <xercesc/dom/DOMNode.hpp>

#include "common/Base64Text.h"
#include "BoundaryGuard.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLCodes.h"
#include "KZ4XMLObject.h"
#include "document/KZ4XMLSignature.h"
#include "XmlText.h"

namespace {

// The outside library's file in the program's folder, and its entries.
constexpr char kProtectedValueLibrary[] = "libMTVerifyLib.so";
using IsProtectedEntry = int32_t (*)(const unsigned char* value, uint32_t length);
using ReplaceEntry = int32_t (*)(const unsigned char* value, uint32_t length, unsigned char* output,
                                 uint32_t* outputLength, char* first, char* second);

constexpr uint32_t kFirstOutputCapacity = 512;
// A replacement longer than this is no signature value of any key in use: refused.
constexpr uint32_t kLargestOutput = 64 * 1024;

// The library, from the folder of the running program only (never through the search path);
// null when it is not there or does not load. Loaded once, kept for the life of the process.
void* ProtectedValueLibrary() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty() || !program.is_absolute()) {
    return nullptr;
  }
  const std::string path = (program.parent_path() / kProtectedValueLibrary).string();
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// The library's entries: 0 found, -2 no library, -3 no check entry, -4 no replacement entry
// (looked up only when wanted).
struct ProtectedValueEntries {
  IsProtectedEntry isProtected = nullptr;
  ReplaceEntry replace = nullptr;
};
int32_t FindEntries(bool withReplacement, ProtectedValueEntries& entries) {
  void* library = ProtectedValueLibrary();
  if (library == nullptr) {
    return -2;
  }
  entries.isProtected =
      reinterpret_cast<IsProtectedEntry>(::dlsym(library, "MT_isProtectedSignature"));
  if (entries.isProtected == nullptr) {
    return -3;
  }
  if (withReplacement) {
    entries.replace = reinterpret_cast<ReplaceEntry>(::dlsym(library, "MT_getSignatureWithoutUI"));
    if (entries.replace == nullptr) {
      return -4;
    }
  }
  return 0;
}

}  // namespace

bool KZ4XAdES::ReadData(int32_t mode, const char* source, std::string& text) {
  if (source == nullptr) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  const std::string given(source);
  if (mode == 1) {
    text += given;
  } else if (mode == 2) {
    const std::vector<unsigned char> bytes = Base64TextToBytes(given);
    if (bytes.empty() && !given.empty()) {
      m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
      return false;
    }
    text.assign(bytes.begin(), bytes.end());
  } else if (mode == 0) {
    std::vector<unsigned char> bytes;
    const int32_t read = ReadFileDocument(0, source, bytes);
    constexpr int32_t kOtherAddress = -10;
    if (read != 0 && read != kOtherAddress) {
      m_error.SetLastError(KZ4ER_FILE_NOT_FOUND, nullptr);
      return false;
    }
    if (read == 0) {
      text.assign(bytes.begin(), bytes.end());
    }
  } else {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
}

int32_t KZ4XAdES::ReadProtectedValue(int32_t mode, const char* source, KZ4XMLObject& document,
                                     std::string& valueText, xercesc::DOMNode** valueElement) {
  std::string text;
  if (!ReadData(mode, source, text) || text.empty()) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return -1;
  }
  if (document.setXml(text.c_str(), true) < 0 || document.getDoc() == nullptr) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return -1;
  }
  std::string ds;
  std::string xades;
  std::vector<xercesc::DOMNode*> nodes;
  if (GetPrefix(document.getDoc(), ds, xades, nodes) < 1 || nodes.empty()) {
    m_error.SetLastError(KZ4ER_XML_NOT_CREATED, nullptr);
    return -1;
  }
  if (!ds.empty()) {
    ds += ":";
  }
  KZ4XMLObject signature;
  signature.setDoc(nodes[0]);
  const std::string valuePath = ds + "SignatureValue";
  valueText = signature.getValue(valuePath.c_str(), 0);
  if (valueElement != nullptr) {
    *valueElement = signature.findNode(valuePath.c_str(), 0);
  }
  return 0;
}

int32_t KZ4XAdES::IsSignatureCSPCode() try {
  const std::string copy = m_signatureDocument;
  if (copy.empty()) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return -1;
  }
  return IsSignatureCSPCode(1, copy.c_str());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::IsSignatureCSPCode", -1);
}

int32_t KZ4XAdES::IsSignatureCSPCode(int32_t mode, const char* source) try {
  KZ4XMLObject document;
  std::string valueText;
  if (ReadProtectedValue(mode, source, document, valueText, nullptr) < 0) {
    return -1;
  }
  const std::vector<unsigned char> value = Base64TextToBytes(valueText);
  ProtectedValueEntries entries;
  if (const int32_t found = FindEntries(false, entries); found < 0) {
    return found;
  }
  return entries.isProtected(value.data(), static_cast<uint32_t>(value.size()));
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::IsSignatureCSPCode", -1);
}

int32_t KZ4XAdES::DocodeOCSP(char* first, char* second) try {
  const std::string copy = m_signatureDocument;
  if (copy.empty()) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return -1;
  }
  return DocodeOCSP(first, second, 1, copy.c_str());
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::DocodeOCSP", -1);
}

int32_t KZ4XAdES::DocodeOCSP(char* first, char* second, int32_t mode, const char* source) try {
  // The library and both entries come first, before anything is read.
  ProtectedValueEntries entries;
  if (const int32_t found = FindEntries(true, entries); found < 0) {
    return found;
  }
  const IsProtectedEntry isProtected = entries.isProtected;
  const ReplaceEntry replace = entries.replace;

  KZ4XMLObject document;
  std::string valueText;
  xercesc::DOMNode* valueElement = nullptr;
  if (ReadProtectedValue(mode, source, document, valueText, &valueElement) < 0) {
    return -1;
  }
  const std::vector<unsigned char> value = Base64TextToBytes(valueText);
  if (valueElement == nullptr || value.empty() ||
      isProtected(value.data(), static_cast<uint32_t>(value.size())) == 0) {
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return -1;
  }

  // The first call with 512 bytes; a different length reported asks again with that length.
  std::vector<unsigned char> output(kFirstOutputCapacity);
  uint32_t length = kFirstOutputCapacity;
  int32_t result = replace(value.data(), static_cast<uint32_t>(value.size()), output.data(),
                           &length, first, second);
  if (result == 0 && length != 0 && length != kFirstOutputCapacity) {
    if (length > kLargestOutput) {
      m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
      return -1;
    }
    output.assign(length, 0);
    result = replace(value.data(), static_cast<uint32_t>(value.size()), output.data(), &length,
                     first, second);
  }
  // Never more than the buffer given: a longer report is cut to it.
  output.resize(std::min<size_t>(length, output.size()));
  if (std::all_of(output.begin(), output.end(), [](unsigned char b) { return b == 0; })) {
    output.clear();
  }
  if (result != 0 || output.empty()) {
    return result;
  }

  valueElement->setTextContent(kz4::xml::XmlPtr(kz4::xml::ToXml(BytesToBase64Text(output))));
  const std::string changed = document.getXml();
  // Stored only when it loads and the signature verifies with the new value; else the document
  // before stays.
  LoadedDocument before = KeepLoadedDocument();
  bool accepted = SetSignatureFile2(1, changed.c_str());
  int32_t position = -1;
  for (int32_t p = 0; accepted && position < 0; ++p) {
    KZ4XMLSignature reader(m_signatureDocument.c_str(), p);
    if (reader.signatureKind < kSignatureKindXmlDsig) {
      break;
    }
    KZ4XMLObject view;
    view.setDoc(reader.GetSignatureNode());
    const std::string ds = reader.GetDsPrefix();
    const std::string valuePath = (ds.empty() ? std::string() : ds + ":") + "SignatureValue";
    if (Base64TextToBytes(view.getValue(valuePath.c_str(), 0)) == output) {
      position = p;
    }
  }
  accepted = accepted && position >= 0 && VerifySignature(position, nullptr);
  if (!accepted) {
    PutBackLoadedDocument(std::move(before));
    m_error.SetLastError(KZ4ER_BAD_DATA, nullptr);
    return -1;
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return result;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::DocodeOCSP", -1);
}
