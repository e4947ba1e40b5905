// The objects to sign (referenced by digest or embedded in the signature) and the readers that
// get a document's bytes from a text, base64 text, a local file or a web address.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>
#include <xercesc/util/XMLChar.hpp>

#include "AddressReader.h"
#include "BoundaryGuard.h"
#include "CertContext.h"
#include "CrlContext.h"
#include "DigestUtilities.h"
#include "DocumentFileText.h"
#include "DocumentReadRecord.h"
#include "KZ4ErrorCodes.h"
#include "KZ4XAdES.h"
#include "KZ4XMLObject.h"
#include "XmlDocumentDecoder.h"
#include "XmlText.h"
#include "common/Base64Text.h"
#include "common/EmbeddedObjectTypes.h"
#include "common/XmlDsigAlgorithms.h"
#include "document/ContentOutsideRoot.h"
#include "document/KZ4XMLSignatureChecks.h"

namespace {

constexpr char kFileNotFound[] = "File not found";

using kz4::xades::objects::kBase64AsGiven;
using kz4::xades::objects::kBase64OfContent;
using kz4::xades::objects::kBase64OfContentFile;
using kz4::xades::objects::kBase64OfFile;
using kz4::xades::objects::kXmlFromAddress;
using kz4::xades::objects::kXmlFromText;

// A missing text counts as an empty one.
std::string TextOf(const char* text) { return text != nullptr ? text : ""; }

bool IsEmpty(const char* text) { return text == nullptr || *text == '\0'; }

// Digested addresses: "file:///" and "http://" in any case (web documents are only digested over
// plain HTTP); read addresses take "https://" too.
constexpr kz4::address::Rule kDigestedAddresses{
    kz4::address::WebLetters::kAnyCase,   0, true, true, false,
    kz4::address::FileBound::kDocumentCap};
constexpr kz4::address::Rule kReadAddresses{
    kz4::address::WebLetters::kAnyCase, 0, true, true, true, kz4::address::FileBound::kDocumentCap};

// The signature document's local file is read up to the whole-file bound, not the download cap.
constexpr kz4::address::Rule kDocumentFileAddresses{
    kz4::address::WebLetters::kAnyCase, 0, true, false, false, kz4::address::FileBound::kWholeFile};

// The path of the "file:///" address the signature document is read from; nothing for any other
// source.
std::optional<std::string> LocalDocumentPath(int32_t mode, const char* source) {
  if (mode == 1 || mode == 2 || mode == 4) {
    return std::nullopt;
  }
  std::optional<kz4::address::Address> named =
      kz4::address::Recognise(TextOf(source), kDocumentFileAddresses);
  if (!named) {
    return std::nullopt;
  }
  return std::move(named->target);
}

// Whether the UTF-8 text is an XML ID: a name without colon (an NCName of XML 1.0).
bool IsXmlId(const char* text) {
  const std::u16string name = kz4::xml::ToXml(text);
  return !name.empty() && xercesc::XMLChar1_0::isValidNCName(
                              reinterpret_cast<const XMLCh*>(name.c_str()), name.size());
}

// Content bytes taken as text: up to the length, or to the terminator when no length is given.
std::string ContentText(const unsigned char* content, uint32_t length) {
  if (content == nullptr) {
    return {};
  }
  const char* text = reinterpret_cast<const char*>(content);
  return length == 0 ? std::string(text) : std::string(text, ::strnlen(text, length));
}

// The digest of the document behind a "file:///" or "http://" address; none for any other
// address (web documents are only digested over plain HTTP).
std::vector<unsigned char> DigestOfAddress(const std::string& address, int32_t type,
                                           std::string& errorText) {
  const std::optional<kz4::address::Address> named =
      kz4::address::Recognise(address, kDigestedAddresses);
  if (!named) {
    return {};
  }
  if (named->scheme == kz4::address::Scheme::kFile) {
    return ComputeFileDigest(named->target.c_str(), errorText, type);
  }
  return ReadFileOrUrl(address.c_str(), errorText, type);
}

// Nothing to digest gives no digest.
std::vector<unsigned char> DigestOfText(const std::string& text, int32_t type) {
  if (text.empty()) {
    return {};
  }
  return ComputeDigest(reinterpret_cast<const unsigned char*>(text.data()), text.size(), type);
}

std::vector<unsigned char> DigestOfBytes(const std::vector<unsigned char>& bytes, int32_t type,
                                         std::string& errorText) {
  if (bytes.empty()) {
    return {};
  }
  return ComputeDigestEx(bytes.data(), bytes.size(), errorText, type);
}

// The digest of the bytes by every algorithm of the verifier's table; none without bytes.
std::vector<std::vector<unsigned char>> DigestsByEveryAlgorithm(
    const std::vector<unsigned char>& bytes) {
  std::vector<std::vector<unsigned char>> digests;
  for (int32_t type = kz4::hash::kSha1; !bytes.empty() && type <= kz4::hash::kSha512; ++type) {
    digests.push_back(DigestBytes(*DigestOfHashType(type), bytes.data(), bytes.size()));
  }
  return digests;
}

// A failed read of a document address as ReadFileDocument answers it: the whole-file read's
// codes with -2 (not -1) for a file that cannot be opened; for a download (one GET on a
// connection of its own, TLS verified for "https://") -1 not opened, -2 failed, -3 not closed.
int32_t DocumentReadCode(kz4::address::Failure failure) {
  switch (failure) {
    case kz4::address::Failure::kNoAddress:
      return -10;
    case kz4::address::Failure::kFileNotOpened:
      return -2;
    case kz4::address::Failure::kFileEmpty:
    case kz4::address::Failure::kFileTooLong:
      return -3;
    case kz4::address::Failure::kFileShortRead:
      return -4;
    case kz4::address::Failure::kFileFailed:
      return -5;
    case kz4::address::Failure::kWebOpen:
      return -1;
    case kz4::address::Failure::kWebRequest:
      return -2;
    case kz4::address::Failure::kWebClose:
      return -3;
  }
  return -5;
}

// The document file at `path` (named by `address`): through ReadDocumentFileText, or while a
// DocumentReadRecord lives through the address reader, which hands the record the bytes as read.
int32_t ReadLocalDocument(const char* address, const std::string& path, std::string& text) {
  if (kz4::files::DocumentReadRecord::Active()) {
    kz4::address::Result read = kz4::address::Read(TextOf(address), kDocumentFileAddresses);
    if (const auto* failure = std::get_if<kz4::address::Failure>(&read)) {
      return DocumentReadCode(*failure);
    }
    const kz4::address::Bytes& bytes = std::get<kz4::address::Bytes>(read);
    text.assign(bytes.begin(), bytes.end());
    return 0;
  }
  kz4::xml::DocumentFileText read = kz4::xml::ReadDocumentFileText(path.c_str());
  if (read.status != kz4::files::ReadStatus::kOk) {
    return DocumentReadCode(kz4::address::FileFailure(read.status));
  }
  text = std::move(read.text);
  return 0;
}

bool IsOfKind(const std::vector<unsigned char>& bytes, int32_t kind) {
  if (kind == 0) {
    return kz4::certstore::CertContext::FromDer(bytes) != nullptr;
  }
  if (kind == 1) {
    return kz4::certstore::CrlContext::FromDer(bytes) != nullptr;
  }
  return false;
}

// Leaves the base64 body of PEM text: the first marker line and the last one go. Cuts are made
// at the "-----" runs themselves, so the body keeps its last characters whether its lines end
// with LF or CR LF (the decoder skips the line breaks). Text without "-----" stays whole; false
// when a marker is incomplete.
bool TakePemBody(std::string& text) {
  constexpr std::string_view kRun = "-----";
  size_t at = text.find(kRun);
  if (at == std::string::npos) {
    return true;
  }
  text.erase(0, at + kRun.size());
  at = text.find(kRun);
  if (at == std::string::npos) {
    return false;
  }
  text.erase(0, at + kRun.size());
  for (int cut = 0; cut < 2; ++cut) {
    at = text.rfind(kRun);
    if (at == std::string::npos) {
      return false;
    }
    text.resize(at);
  }
  return true;
}

}  // namespace

bool KZ4XAdES::SetXMLToSign(int32_t mode, const char* name, const char* source) try {
  m_error.SetLastError(KZ4ER_OK, nullptr);
  if (IsEmpty(name) && IsEmpty(source)) {
    clearObject();
    return true;
  }
  if (mode < 0 || mode > 2) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  if (IsEmpty(name)) {
    if (!EmbedXmlDocument(mode, source, std::string())) {
      return false;
    }
    m_error.SetLastError(KZ4ER_OK, nullptr);
    return true;
  }
  const int32_t digestType = GetReferenceDigestType();
  std::string errorText;
  std::vector<unsigned char> digest;
  std::string recordedSource;
  if (mode == 0) {
    recordedSource = IsEmpty(source) ? TextOf(name) : TextOf(source);
    digest = DigestOfAddress(recordedSource, digestType, errorText);
  } else if (mode == 1) {
    digest = DigestOfText(TextOf(source), digestType);
  } else {
    digest = DigestOfBytes(Base64TextToBytes(TextOf(source)), digestType, errorText);
  }
  return AddReferencedObject(digestType, std::move(digest), errorText, TextOf(name), recordedSource,
                             KZ4ER_XADES_INCORRECT);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetXMLToSign", false);
}

bool KZ4XAdES::SetFileToSign(int32_t mode, const char* name, const char* source) try {
  m_error.SetLastError(KZ4ER_OK, nullptr);
  if (IsEmpty(name) && IsEmpty(source)) {
    clearObject();
    return true;
  }
  const int32_t digestType = GetReferenceDigestType();
  std::string errorText;
  switch (mode) {
    case kBase64AsGiven:
      AddEmbeddedObject(kBase64AsGiven, TextOf(source), TextOf(name));
      return true;
    case kBase64OfFile: {
      std::vector<unsigned char> bytes;
      if (ReadFileDocument(kBase64OfFile, source, bytes) != 0) {
        m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, kFileNotFound);
        return false;
      }
      return AddEmbeddedBase64(kBase64OfFile, std::move(bytes), TextOf(name));
    }
    case 5: {
      const std::string address = IsEmpty(source) ? TextOf(name) : TextOf(source);
      std::vector<unsigned char> digest = DigestOfAddress(address, digestType, errorText);
      return AddReferencedObject(digestType, std::move(digest), errorText, TextOf(name), address,
                                 KZ4ER_XADES_NOT_FOUND);
    }
    case 4: {
      std::vector<unsigned char> digest =
          DigestOfBytes(Base64TextToBytes(TextOf(source)), digestType, errorText);
      return AddReferencedObject(digestType, std::move(digest), errorText, TextOf(name), {},
                                 KZ4ER_XADES_NOT_FOUND);
    }
    default:
      m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
      return false;
  }
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetFileToSign", false);
}

bool KZ4XAdES::SetFileContent(int32_t mode, const char* name, const unsigned char* content,
                              uint32_t length) try {
  m_error.SetLastError(KZ4ER_OK, nullptr);
  if (IsEmpty(name) && length == 0) {
    clearObject();
    return true;
  }
  const bool hasBytes = content != nullptr && length > 0;
  const int32_t digestType = GetReferenceDigestType();
  std::string errorText;
  switch (mode) {
    case kBase64OfContentFile:
    case kBase64OfContent:
    case kBase64AsGiven: {
      if (mode == kBase64AsGiven && hasBytes) {
        AddEmbeddedObject(mode, std::string(reinterpret_cast<const char*>(content), length),
                          TextOf(name));
        return true;
      }
      if (mode == kBase64OfContent && hasBytes) {
        return AddEmbeddedBase64(mode, {content, content + length}, TextOf(name));
      }
      // Otherwise the content names the file whose base64 text is embedded.
      std::vector<unsigned char> bytes;
      if (ReadFileDocument(mode, ContentText(content, length).c_str(), bytes) != 0) {
        m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, kFileNotFound);
        return false;
      }
      return AddEmbeddedBase64(mode, std::move(bytes), TextOf(name));
    }
    case 0: {
      const std::string contentAddress = ContentText(content, length);
      const std::string address = contentAddress.empty() ? TextOf(name) : contentAddress;
      std::vector<unsigned char> digest = DigestOfAddress(address, digestType, errorText);
      return AddReferencedObject(digestType, std::move(digest), errorText, TextOf(name),
                                 contentAddress, KZ4ER_XADES_INCORRECT);
    }
    case 1:
    case 4: {
      std::vector<unsigned char> bytes;
      if (hasBytes) {
        bytes.assign(content, content + length);
        if (mode == 4) {
          bytes = Base64TextToBytes(std::string(bytes.begin(), bytes.end()));
        }
      }
      std::vector<unsigned char> digest = DigestOfBytes(bytes, digestType, errorText);
      return AddReferencedObject(digestType, std::move(digest), errorText, TextOf(name), {},
                                 KZ4ER_XADES_INCORRECT, bytes);
    }
    default:
      m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
      return false;
  }
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetFileContent", false);
}

bool KZ4XAdES::SetObjectToSign(int32_t mode, int32_t second, const char* source,
                               const char* description) try {
  if (IsEmpty(source) && IsEmpty(description)) {
    clearObject();
    return true;
  }
  if (mode < 0 || mode > 2 || IsEmpty(source)) {
    LogOperation("KZ4XMLXAdES::SetXMLToSign,line %d - INVALID ARGUMENT", 8188);
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  if (second != 0) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    LogOperation("SetObjectToSign - Exit with error code KZ4ER_NOT_IMPLEMENTED_YET");
    return false;
  }
  // The description becomes the Id of the signature's Object: one that is no XML ID would make
  // a signature that schema checks and other verifiers cannot resolve.
  if (!IsEmpty(description) && !IsXmlId(description)) {
    RecordFailure(KZ4ER_INVALID_ARGUMENT,
                  (std::string("SetObjectToSign - the description becomes the Object's Id and "
                               "must be an XML ID (a name without colon that starts with a "
                               "letter or \"_\"): \"") +
                   description + "\"")
                      .c_str());
    return false;
  }
  return EmbedXmlDocument(mode, source, TextOf(description));
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetObjectToSign", false);
}

bool KZ4XAdES::EmbedXmlDocument(int32_t mode, const char* source, const std::string& description) {
  std::string text;
  if (ReadXMLDocument(mode, source, text, 0) < 0) {
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, kFileNotFound);
    return false;
  }
  // A text that is not in its declared encoding is no XML, and is never signed over replaced
  // letters: the refusal names the encoding or the byte. The object is embedded in UTF-8.
  kz4::xml::DecodedDocument decoded = kz4::xml::DecodeDocument(text);
  if (mode == 1 && decoded.refusal.empty() && !decoded.utf8) {
    decoded.refusal = kz4::xml::Utf16InMemoryRefusal(text);
  }
  if (!decoded.refusal.empty()) {
    RecordFailure(KZ4ER_INVALID_ARGUMENT,
                  ("SetXMLToSign; File not valid (1)." + decoded.refusal).c_str());
    return false;
  }
  if (decoded.utf8) {
    text = std::move(*decoded.utf8);
  }
  // Refused by name, as the signature document is: no parser would read the text as it stands.
  if (kz4::xades::ContentOutsideRoot(text)) {
    RecordFailure(KZ4ER_XADES_CONTENT_OUTSIDE_ROOT,
                  (std::string("SetXMLToSign") + kz4::xades::kContentOutsideRootText).c_str());
    return false;
  }
  CanonicalStart(text, text, nullptr, 0, nullptr, nullptr);
  std::string reserialised;
  if (Reserialise(text, true, false, false, true, true, reserialised) < 0) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  CanonicalEnd(reserialised, text, 1, nullptr, nullptr);
  if (!KZ4XMLObject::loadsStrictly(text.c_str())) {
    RecordFailure(KZ4ER_INVALID_ARGUMENT, "SetXMLToSignx; File not valid (1).");
    return false;
  }
  // The re-serialisation writes its own declaration and line break; the object starts at the
  // root element.
  StripXmlDeclaration(text);
  if (text.empty()) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  AddEmbeddedObject(mode == 0 ? kXmlFromAddress : kXmlFromText, std::move(text), description);
  return true;
}

bool KZ4XAdES::AddReferencedObject(int32_t digestType, std::vector<unsigned char> digest,
                                   const std::string& digestError, const std::string& name,
                                   const std::string& source, uint32_t failureCode,
                                   const std::vector<unsigned char>& content) {
  if (digest.empty()) {
    const std::string text = digestError.empty() ? "Not valid file: " + name : digestError;
    m_error.SetLastError(failureCode, text.c_str());
    return false;
  }
  for (size_t k = m_refNames.size(); k-- > 0;) {
    if (m_refNames[k] == name) {
      m_refDigestTypes.erase(m_refDigestTypes.begin() + static_cast<ptrdiff_t>(k));
      m_refDigests.erase(m_refDigests.begin() + static_cast<ptrdiff_t>(k));
      m_refNames.erase(m_refNames.begin() + static_cast<ptrdiff_t>(k));
      m_refSources.erase(m_refSources.begin() + static_cast<ptrdiff_t>(k));
      m_refContentDigests.erase(m_refContentDigests.begin() + static_cast<ptrdiff_t>(k));
      m_refKinds.erase(m_refKinds.begin() + static_cast<ptrdiff_t>(k));
    }
  }
  m_refDigestTypes.push_back(digestType);
  m_refDigests.push_back(std::move(digest));
  m_refKinds.push_back(0);
  m_refNames.push_back(name);
  m_refSources.push_back(source);
  m_refContentDigests.push_back(DigestsByEveryAlgorithm(content));
  // The archive stamps' inputs kept with the parse took the files registered before.
  DropStampedParse();
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
}

void KZ4XAdES::AddEmbeddedObject(int32_t type, std::string content, std::string description) {
  m_objectTypes.push_back(type);
  m_objectContents.push_back(std::move(content));
  m_objectDescriptions.push_back(std::move(description));
}

bool KZ4XAdES::AddEmbeddedBase64(int32_t type, std::vector<unsigned char> bytes,
                                 std::string description) {
  const bool hadBytes = !bytes.empty();
  std::string text = BytesToBase64Text(std::move(bytes));
  if (hadBytes && text.empty()) {
    m_error.SetLastError(KZ4ER_XADES_NOT_FOUND, kFileNotFound);
    return false;
  }
  AddEmbeddedObject(type, std::move(text), std::move(description));
  return true;
}

int32_t KZ4XAdES::ReadFileDocument(int32_t mode, const char* source,
                                   std::vector<unsigned char>& bytes) {
  bytes.clear();
  const std::string text = TextOf(source);
  if (mode == 1) {
    bytes.assign(text.begin(), text.end());
    return 0;
  }
  if (mode == 2 || mode == 4) {
    bytes = Base64TextToBytes(text);
    return 0;
  }
  kz4::address::Result read = kz4::address::Read(text, kReadAddresses);
  if (const auto* failure = std::get_if<kz4::address::Failure>(&read)) {
    return DocumentReadCode(*failure);
  }
  bytes = std::move(std::get<kz4::address::Bytes>(read));
  return 0;
}

int32_t KZ4XAdES::ReadXMLDocument(int32_t mode, const char* source, std::string& text,
                                  int32_t canonicalise) {
  if (mode == 1 && source != nullptr) {
    // The text itself, copied once (not through a byte vector: two copies more at the load's
    // peak).
    text.assign(source);
  } else {
    std::vector<unsigned char> bytes;
    const int32_t read = ReadFileDocument(mode, source, bytes);
    if (read < 0) {
      return read;
    }
    // A file or base64 text may be UTF-16 with its byte-order mark: the callers decode it.
    text.assign(bytes.begin(), bytes.end());
  }
  if (canonicalise != 0) {
    CanonicalStart(text, text, nullptr, 0, nullptr, nullptr);
  }
  return 0;
}

int32_t KZ4XAdES::ReadSignatureDocument(int32_t mode, const char* source, std::string& text) {
  if (const std::optional<std::string> path = LocalDocumentPath(mode, source)) {
    return ReadLocalDocument(source, *path, text);
  }
  return ReadXMLDocument(mode, source, text, 0);
}

int32_t KZ4XAdES::ReadCertDocument(int32_t mode, const char* source,
                                   std::vector<unsigned char>& bytes, int32_t kind) {
  const int32_t read = ReadFileDocument(mode, source, bytes);
  if (read != 0) {
    return read;
  }
  if (bytes.empty() || IsOfKind(bytes, kind)) {
    return 0;
  }
  std::string text(bytes.begin(), bytes.end());
  if (!TakePemBody(text)) {
    return -1;
  }
  bytes = Base64TextToBytes(std::move(text));
  return IsOfKind(bytes, kind) ? 0 : -1;
}
