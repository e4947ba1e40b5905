// The analysis object's referenced files: finding them beside the signature, handing their
// addresses to the engine and checking a signature over them.
#include <set>

#include "AnalizeSign.h"
#include "AnalizeSignLog.h"
#include "KZ4XAdES.h"
#include "ReferencedFileAddress.h"
#include "TextConversions.h"

namespace {

constexpr char16_t kFileScheme[] = u"file:///";
// Counts the characters of kFileScheme without its terminator; the two must change together, since
// every prefix cut below relies on this length.
constexpr size_t kFileSchemeLength = 8;
constexpr uint32_t kEngineSuccess = 0x20000000;

}  // namespace

// Appends to both lists at once, because RegisterSignedFiles and GetSignedFiles pair a name with
// its address by index.
int AnalizeSign::SetSignedFile(const std::u16string& path, const std::u16string& name) {
  LogAnalizeStart(u"SetSignedFile", u"1.401", name);
  m_fileAddresses.push_back(kFileScheme + path);
  m_fileNames.push_back(name);
  LogAnalizeEnd(u"SetSignedFile", u"1.404", u"0");
  return 0;
}

std::u16string AnalizeSign::SignaturePathForFiles() const {
  if (!m_strSignaturePath.empty()) {
    return m_strSignaturePath;
  }
  return m_strSource.size() > kFileSchemeLength && m_strSource.starts_with(kFileScheme)
             ? m_strSource.substr(kFileSchemeLength)
             : m_strSource;
}

// For a positive n whose countersigned file can be had, the references are read from that file's
// own text through a second analysis object; in the other cases this object's references are read.
int AnalizeSign::ReadSignedFileOf(int n) {
  std::u16string own;
  if (n <= 0 || GetCountersignedFile(u"", n, own) != 0 || own.empty()) {
    return ReadSignedFile();
  }
  AnalizeSign alone(1, own);
  // The second object is built from text, so it needs this path to look for files in the same
  // folder.
  alone.m_strSignaturePath = SignaturePathForFiles();
  alone.ReadSignedFile();
  // Names and addresses are appended together, so entries already present stay and the indices
  // still match.
  m_fileNames.insert(m_fileNames.end(), alone.m_fileNames.begin(), alone.m_fileNames.end());
  m_fileAddresses.insert(m_fileAddresses.end(), alone.m_fileAddresses.begin(), alone.m_fileAddresses.end());
  m_internalRefs.insert(m_internalRefs.end(), alone.m_internalRefs.begin(), alone.m_internalRefs.end());
  m_coversItsDocument = m_coversItsDocument || alone.m_coversItsDocument;
  return 0;
}

int AnalizeSign::SetSignBesideFile(const std::u16string& signatureFile, const std::u16string& text, int n) {
  m_strSignaturePath = signatureFile;
  if (SetSign(1, text) != 0) {
    return -1;
  }
  return ReadSignedFileOf(n);
}

int AnalizeSign::ReadSignedFile() {
  LogAnalizeStart(u"ReadSignedFile", u"1.411");
  const std::u16string folder = SignatureFolder(SignaturePathForFiles());
  // Every reference, counted: an empty URI (the document the signature lies in) reads as length
  // 0 as the end does, and references after it name files too.
  const int32_t count = m_pXades ? m_pXades->GetSignFileCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    // The call without a buffer only asks for the length, which sizes the buffer of the second
    // call.
    const int32_t length = m_pXades->GetSignFile(nullptr, 0, nullptr, i);
    if (length < 0) {
      break;
    }
    if (length == 0) {
      m_coversItsDocument = true;
      continue;
    }
    // One byte more than the length passed to the engine leaves room for a terminator, which the
    // resize below cuts off again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    if (m_pXades->GetSignFile(text.data(), length, nullptr, i) <= 0) {
      break;
    }
    text.resize(static_cast<size_t>(length));
    const std::u16string reference = WideFromNarrow(text);
    // A reference into the signature's own document names no file, so it never reaches the lists
    // handed to the engine.
    if (reference.starts_with(u"#")) {
      m_internalRefs.push_back(reference);
      continue;
    }
    m_fileNames.push_back(reference);
    m_fileAddresses.push_back(ReferencedFileAddress(folder, reference));
  }
  LogAnalizeEnd(u"ReadSignedFile", u"1.431", LogNumber(static_cast<long long>(m_fileNames.size())));
  return 0;
}

int AnalizeSign::ClearSignedFiles() {
  m_fileAddresses.clear();
  m_fileNames.clear();
  m_coversItsDocument = false;
  return 0;
}

int AnalizeSign::GetSignedFiles(std::vector<std::u16string>& outPaths,
                                std::vector<std::u16string>& outNames) {
  outPaths.clear();
  // An empty address yields an empty path instead of being skipped, which keeps the paths aligned
  // with outNames.
  for (const std::u16string& address : m_fileAddresses) {
    outPaths.push_back(address.size() > kFileSchemeLength && address.starts_with(kFileScheme)
                           ? address.substr(kFileSchemeLength)
                           : address);
  }
  outNames = m_fileNames;
  return 0;
}

int AnalizeSign::GetInternalReferences(std::vector<std::u16string>& outReferences) {
  outReferences = m_internalRefs;
  return static_cast<int>(outReferences.size());
}

int AnalizeSign::VerifySignature(int n) {
  LogAnalizeStart(u"VerifySignature", u"1.451", LogNumber(n));
  // Files must be registered before the engine verifies; when registration fails, the engine's
  // check is not run at all.
  if (!m_pXades || !RegisterSignedFiles()) {
    LogAnalizeEnd(u"VerifySignature", u"1.469", u"-1");
    return -1;
  }
  m_pXades->VerifySignature(n, nullptr);
  const int result = m_pXades->GetLastError() == kEngineSuccess ? 0 : -1;
  LogAnalizeEnd(u"VerifySignature", u"1.469", LogNumber(result));
  return result;
}

bool AnalizeSign::RegisterSignedFiles() {
  if (!m_pXades) {
    return false;
  }
  std::set<std::u16string> located;
  for (size_t i = 0; i < m_fileNames.size() && i < m_fileAddresses.size(); ++i) {
    if (!m_fileAddresses[i].empty()) {
      located.insert(m_fileNames[i]);
    }
  }
  // A reference written as an address and not found in the signature's folder is never handed
  // over by its name alone: the engine would read that address itself, outside the folder.
  std::u16string unlocated;
  for (size_t i = 0; i < m_fileNames.size() && i < m_fileAddresses.size(); ++i) {
    if (m_fileAddresses[i].empty() && ReferenceNamesAnAddress(m_fileNames[i])) {
      if (!located.contains(m_fileNames[i])) {
        // A later unlocated name replaces an earlier one, so one is reported after the loop, while
        // the remaining files are still registered.
        unlocated = m_fileNames[i];
      }
      continue;
    }
    const std::string name = NarrowFromWide(m_fileNames[i]);
    const std::string address = NarrowFromWide(m_fileAddresses[i]);
    // What is handed over is the text of the address, not the file's bytes.
    const auto* bytes = reinterpret_cast<const unsigned char*>(address.data());
    const auto length = static_cast<uint32_t>(address.size());
    if (!name.empty()) {
      // A plain name without an address is still registered, with null and length 0.
      m_pXades->SetFileContent(0, name.c_str(), address.empty() ? nullptr : bytes,
                               address.empty() ? 0 : length);
    } else if (!address.empty()) {
      m_pXades->SetFileContent(0, nullptr, bytes, length);
    }
  }
  if (!unlocated.empty()) {
    // Registered without content: the engine records that no valid file stands for the name,
    // reading nothing.
    m_pXades->SetFileContent(1, NarrowFromWide(unlocated).c_str(), nullptr, 0);
    return false;
  }
  return true;
}
