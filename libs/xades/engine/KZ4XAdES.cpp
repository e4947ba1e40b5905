/*
 * Holds the shared frame of the signing and verification object: the hash selectors, the error
 * record, optional logging, the reset of its inputs and the two slots for returned text. Failures
 * go through RecordFailure, which feeds both the log and the error record. The hash selectors are
 * process-wide atomics rather than members, so a choice made through one object is seen by the
 * others. Several public members wrap their whole body in a try block, so that an exception
 * becomes an error answer instead of reaching the caller.
 */
#include "KZ4XAdES.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "BoundaryGuard.h"
#include "GlobalHeap.h"
#include "HashAlgorithms.h"
#include "common/HashSelectors.h"
#include "document/KZ4XMLSignature.h"
#include "KZ4ErrorCodes.h"
#include "signing/KeptSigningKey.h"
#include "signing/OpenedPfx.h"
#include "timestamps/StampedDocumentParse.h"

namespace kz4::xades {

// The constructor stores SHA-1 in both selectors again, so SetHashType has to be called after the
// last object is constructed for its choice to last.
std::atomic<int32_t> g_referenceDigestType{static_cast<int32_t>(KZ4XADES_HASH_SHA1)};
std::atomic<int32_t> g_signatureHashType{static_cast<int32_t>(KZ4XADES_HASH_SHA1)};

}  // namespace kz4::xades

namespace {

constexpr uint32_t kVersion = 2;
constexpr char kClassPrefix[] = "KZ4XAdES::";

// The range test comes first: a type above INT32_MAX would turn negative in the cast and be looked
// up as another code.
bool IsKnownHashType(uint32_t type) {
  return type <= INT32_MAX &&
         kz4::hash::SelectableHashOfType(static_cast<int32_t>(type)) != nullptr;
}

// The exported codes are the hash table's.
static_assert(KZ4XADES_HASH_SHA1 == kz4::hash::kSha1 &&
              KZ4XADES_HASH_SHA256 == kz4::hash::kSha256 &&
              KZ4XADES_HASH_SHA512 == kz4::hash::kSha512);

}  // namespace

KZ4XAdES::KZ4XAdES() : m_keptSigningKey(std::make_unique<KeptSigningKey>()) {
  kz4::xades::g_referenceDigestType.store(KZ4XADES_HASH_SHA1);
  kz4::xades::g_signatureHashType.store(KZ4XADES_HASH_SHA1);
}

KZ4XAdES::~KZ4XAdES() {
  // The heap buffers and texts go with their owners; the handed-out blocks go here, narrow first.
  m_ocspCertificates.clear();
  // Storing GlobalFree's answer back into the slot replaces the pointer to the freed block.
  m_narrowResult = static_cast<char*>(kz4::win::GlobalFree(m_narrowResult));
  m_wideResult = static_cast<char16_t*>(kz4::win::GlobalFree(m_wideResult));
}

uint32_t KZ4XAdES::GetVersion() { return kVersion; }

uint32_t KZ4XAdES::GetLastError() { return m_error.GetLastError(); }

void KZ4XAdES::RecordCallerError(uint32_t code) { m_error.SetLastError(code, nullptr); }

uint32_t KZ4XAdES::GetLastErrorDescription(uint32_t* size, char* buffer) try {
  m_logFile.Log("GetLastErrorDescription");
  return m_error.GetLastErrorDescription(size, buffer);
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::GetLastErrorDescription", 0xFFFFFFFFu);
}

bool KZ4XAdES::LogAllOperation(const char* fileName) try {
  m_logFile.SetLogFileName(fileName);
  // Set only after SetLogFileName returns, so an exception there leaves LogOperation switched on
  // or off as it was.
  m_log = &m_logFile;
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::LogAllOperation", false);
}

bool KZ4XAdES::SetHashType(uint32_t mask, uint32_t type) try {
  // Both arguments are checked before either store, so a refused call changes no selector. A mask
  // of 0x00010001 sets both; a mask of 0x2 sets neither and still succeeds.
  if (mask == 0 || !IsKnownHashType(type)) {
    m_error.SetLastError(KZ4ER_INVALID_ARGUMENT, nullptr);
    return false;
  }
  if ((mask & KZ4XADES_HASH_REFERENCES) != 0) {
    kz4::xades::g_referenceDigestType.store(static_cast<int32_t>(type));
  }
  if ((mask & KZ4XADES_HASH_SIGNATURE) != 0) {
    kz4::xades::g_signatureHashType.store(static_cast<int32_t>(type));
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetHashType", false);
}

int32_t KZ4XAdES::GetReferenceDigestType() { return kz4::xades::g_referenceDigestType.load(); }

int32_t KZ4XAdES::GetSignatureHashType() { return kz4::xades::g_signatureHashType.load(); }

bool KZ4XAdES::SetSigningCertificateURI(const char* uri) try {
  m_signingCertificateUri.reset();
  if (uri != nullptr) {
    const size_t length = std::strlen(uri);
    // The extra character takes the terminator, which memcpy copies along with the text; an empty
    // uri thus gives a one-byte copy, distinct from the null kept for no uri.
    m_signingCertificateUri = std::make_unique<char[]>(length + 1);
    std::memcpy(m_signingCertificateUri.get(), uri, length + 1);
  }
  return true;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetSigningCertificateURI", false);
}

bool KZ4XAdES::SetSignatureProductionPlace(const char* /*city*/, const char* /*province*/,
                                           const char* /*postalCode*/,
                                           const char* /*country*/) try {
  m_logFile.Log("SetSignatureProductionPlace");
  return false;
} catch (...) {
  return kz4::edge::Escaped(m_error, "KZ4XAdES::SetSignatureProductionPlace", false);
}

// The hash selectors, the log, the result slots and the kept signing key are left alone. The PFX
// bytes, their password and the opened PFX go together, so no opened key store outlives the data
// it came from.
bool KZ4XAdES::clear() {
  m_certificateSha1.clear();
  m_envelopedDigest.clear();
  m_signatureDocument.clear();
  m_stampedParse.reset();
  DropVerifyReader();
  std::vector<unsigned char>().swap(m_pfxData);
  m_pfxPassword.clear();
  m_pfxText.clear();
  m_pfxOpened.reset();
  clearObject();
  return true;
}

// The lists of referenced objects are parallel, one position per object, as are the three lists of
// embedded ones. They must be emptied together or positions would no longer match. Swapping with a
// temporary also gives back the memory, which clear() on a vector would keep.
void KZ4XAdES::clearObject() {
  std::vector<int32_t>().swap(m_refDigestTypes);
  std::vector<std::vector<unsigned char>>().swap(m_refDigests);
  std::vector<std::string>().swap(m_refSources);
  std::vector<std::vector<std::vector<unsigned char>>>().swap(m_refContentDigests);
  std::vector<std::string>().swap(m_refNames);
  std::vector<int32_t>().swap(m_refKinds);
  std::vector<int32_t>().swap(m_objectTypes);
  std::vector<std::string>().swap(m_objectContents);
  std::vector<std::string>().swap(m_objectDescriptions);
  DropStampedParse();
}

// The returned pointer is the slot's own block: it stays valid until the next narrow or wide
// result, or the object's end, and the caller must not free it.
const char* KZ4XAdES::SetNarrowResult(std::string_view text) {
  // The new block is made before the old one goes, so a text read from the previous result
  // can be handed out again.
  char* block = kz4::win::GlobalAllocText(text);
  kz4::win::GlobalFree(m_narrowResult);
  m_narrowResult = block;
  return block;
}

const char16_t* KZ4XAdES::SetWideResult(std::u16string_view text) {
  char16_t* block = kz4::win::GlobalAllocText(text);
  // As in SetNarrowResult, the old block goes only after the copy is made, since text may point
  // into it. The narrow block is freed as well, so a narrow text handed out earlier ends here.
  kz4::win::GlobalFree(m_wideResult);
  m_wideResult = block;
  m_narrowResult = static_cast<char*>(kz4::win::GlobalFree(m_narrowResult));
  return block;
}

void KZ4XAdES::LogOperation(const char* format, ...) {
  // Leaving before va_start means no formatting is done while logging is off.
  if (m_log == nullptr) {
    return;
  }
  va_list args;
  va_start(args, format);
  m_log->LogV(format, args);
  va_end(args);
}

uint32_t KZ4XAdES::RecordFailure(uint32_t code, const char* text) {
  // Without a text nothing is logged and the code is recorded with no description.
  if (text == nullptr) {
    return m_error.SetLastError(code, nullptr);
  }
  // The text is passed as an argument to "%s", so a percent sign in it is printed rather than read
  // as a format. For "File not found" the log gets those words and the record gets "KZ4XAdES::File
  // not found".
  LogOperation("%s", text);
  return m_error.SetLastError(code, (std::string(kClassPrefix) + text).c_str());
}
