// The object's life cycle, its error record, its log and its settings.
#include "KZ4XMLDSig.h"

#include <cstdarg>
#include <xsec/framework/XSECProvider.hpp>

#include "Format.h"
#include "XmlSecurityStart.h"

KZ4XMLDSig::KZ4XMLDSig()
    : m_signatureDocument(nullptr),
      m_thumbprint(nullptr),
      m_signatureElement(nullptr),
      m_signed(false),
      m_log(nullptr),
      m_signatureDocumentBorrowed(false) {
  // The library is started before the XSECProvider is made, which is why the provider is created
  // in the body and not in the initialiser list.
  kz4::xml::StartXmlSecurity();
  m_error.SetLastError(KZ4ER_OK, nullptr);
  m_provider = std::make_unique<XSECProvider>();
}

KZ4XMLDSig::~KZ4XMLDSig() {
  clear();
  m_providerGuard.Remove();
}

bool KZ4XMLDSig::clear() {
  EmptyReferences();
  DropSignatureDocument();
  kz4::win::SysFreeString(m_thumbprint);
  // Set to null because clear runs again in the destructor, where a stale pointer would be freed a
  // second time.
  m_thumbprint = nullptr;
  DropSignatureNodes();
  m_signatureElement = nullptr;
  m_dbConnection.reset();
  m_dbUser.reset();
  m_dbPassword.reset();
  m_baseUri.reset();
  return true;
}

uint32_t KZ4XMLDSig::GetVersion() { return 1; }

uint32_t KZ4XMLDSig::GetLastError() { return m_error.GetLastError(); }

void KZ4XMLDSig::RecordCallerError(uint32_t code) { m_error.SetLastError(code, nullptr); }

uint32_t KZ4XMLDSig::GetLastErrorDescription(uint32_t* size, char* buffer) {
  return m_error.GetLastErrorDescription(size, buffer);
}

bool KZ4XMLDSig::SetLogFile(KZ4LogFile* log) {
  // Only the pointer is kept and the destructor does not delete it, so the log must outlive its
  // use here; null turns logging off.
  m_log = log;
  return true;
}

bool KZ4XMLDSig::SetBaseURI(const char* uri) {
  if (uri == nullptr) {
    m_baseUri.reset();
  } else {
    m_baseUri = uri;
  }
  return true;
}

bool KZ4XMLDSig::SetCertificateSHA1(kz4::win::BSTR thumbprint) {
  kz4::win::SysFreeString(m_thumbprint);
  m_thumbprint = nullptr;
  // The object keeps its own copy, taken by the stored length and not up to a terminator. Null
  // just removes the thumbprint and still counts as success.
  if (thumbprint != nullptr) {
    m_thumbprint = kz4::win::SysAllocString(
        std::u16string_view(thumbprint, kz4::win::SysStringLen(thumbprint)));
  }
  m_error.SetLastError(KZ4ER_OK, nullptr);
  return true;
}

uint32_t KZ4XMLDSig::Fail(uint32_t code, const char* text) {
  return m_error.SetLastError(code, text);
}

void KZ4XMLDSig::Log(const char* format, ...) {
  if (m_log == nullptr) {
    return;
  }
  std::string text;
  va_list args;
  va_start(args, format);
  const bool formatted = kz4::text::FormatV(text, format, args);
  va_end(args);
  if (formatted) {
    // The finished text goes through "%s", so a percent sign inside a logged value is not read as
    // a format again.
    m_log->Log("%s", text.c_str());
  }
}

void KZ4XMLDSig::EmptyReferences() {
  // Unlinked one by one, so that a long list is not freed by deep recursion.
  while (m_references) {
    // The move takes next out of the old head before that head is deleted. With A, B, C, the head
    // becomes B and A is freed alone, with nothing left hanging from it.
    m_references = std::move(m_references->next);
  }
}

void KZ4XMLDSig::AppendReference(std::unique_ptr<ReferenceEntry> entry) {
  // Walks the owning slots and not the entries, so an empty list needs no case of its own: the
  // slot filled is then m_references itself.
  std::unique_ptr<ReferenceEntry>* tail = &m_references;
  while (*tail) {
    tail = &(*tail)->next;
  }
  *tail = std::move(entry);
}

void KZ4XMLDSig::DropSignatureDocument() {
  if (!m_signatureDocumentBorrowed) {
    delete m_signatureDocument;
  }
  m_signatureDocument = nullptr;
  // The flag is reset together with the pointer; left true, it would keep a later document owned
  // by this object from being deleted.
  m_signatureDocumentBorrowed = false;
}

void KZ4XMLDSig::DropSignatureNodes() {
  while (m_signatureNodes) {
    m_signatureNodes = std::move(m_signatureNodes->next);
  }
}

void KZ4XMLDSig::ClearVectorXmlObjects() { m_objects.clear(); }
