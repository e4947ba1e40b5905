#include "MemoryURIResolver.h"

#include <xercesc/util/BinMemInputStream.hpp>

#include "AddressReader.h"
#include "Utf.h"
#include "XmlText.h"

namespace {

// "file:///" paths and "http://" addresses, as the generic resolver opened them.
constexpr kz4::address::Rule kResolvedAddresses{kz4::address::WebLetters::kAnyCase, 8, true, true,
                                                false, kz4::address::FileBound::kDocumentCap};

xercesc::BinInputStream* StreamOver(const unsigned char* bytes, size_t length) {
  return new xercesc::BinMemInputStream(bytes, static_cast<XMLSize_t>(length),
                                        xercesc::BinMemInputStream::BufOpt_Copy);
}

}  // namespace

MemoryURIResolver::MemoryURIResolver(const ReferenceEntry* references)
    : m_references(references) {}

XSECURIResolver* MemoryURIResolver::clone() {
  auto* copy = new MemoryURIResolver(m_references);
  copy->m_baseUri = m_baseUri;
  return copy;
}

void MemoryURIResolver::setBaseURI(const XMLCh* uri) {
  if (uri == nullptr) {
    m_baseUri.reset();
  } else {
    m_baseUri = std::u16string(uri);
  }
}

std::string MemoryURIResolver::Address(std::string_view uri,
                                       const std::optional<std::string>& base) {
  std::string address;
  if (uri.size() < 2) {
    address = "file://" + std::string(uri);
  } else if (uri.size() == 2) {
    address = "file:///" + std::string(uri);
  } else if (uri.rfind("http", 0) == 0 || uri.rfind("file:", 0) == 0) {
    address = std::string(uri);
  } else {
    // A POSIX path already starts with "/": the address keeps one.
    std::string path = base.value_or("") + std::string(uri);
    for (char& c : path) {
      c = c == '\\' ? '/' : c;
    }
    while (!path.empty() && path.front() == '/') {
      path.erase(0, 1);
    }
    address = "file:///" + path;
  }
  for (size_t i = 1; i < address.size(); ++i) {
    if (address[i] == '\\') {
      address[i] = '/';
    }
  }
  return address;
}

xercesc::BinInputStream* MemoryURIResolver::resolveURI(const XMLCh* uri) {
  if (uri == nullptr) {
    return nullptr;
  }
  const std::u16string wide(uri);
  const std::string narrow = kz4::text::ToUtf8Lenient(wide);
  for (const ReferenceEntry* entry = m_references; entry != nullptr; entry = entry->next.get()) {
    const bool matches = (entry->narrowUri && *entry->narrowUri == narrow) ||
                         (entry->wideUri && *entry->wideUri == wide);
    if (!matches) {
      continue;
    }
    if (entry->xml) {
      uint32_t size = 0;
      if (entry->xml->GetDocument(nullptr, &size, KZ4XML_OUTPUT_RAW)) {
        std::vector<unsigned char> text(size);
        if (size == 0 || entry->xml->GetDocument(text.data(), &size, KZ4XML_OUTPUT_RAW)) {
          return StreamOver(text.data(), std::min<size_t>(size, text.size()));
        }
      }
      return nullptr;
    }
    if (!entry->content.empty()) {
      return StreamOver(entry->content.data(), entry->content.size());
    }
    break;  // an entry without content: read by address
  }
  std::optional<std::string> base;
  if (m_baseUri) {
    base = kz4::text::ToUtf8Lenient(*m_baseUri);
  }
  const kz4::address::Result read = kz4::address::Read(Address(narrow, base), kResolvedAddresses);
  const auto* bytes = std::get_if<kz4::address::Bytes>(&read);
  if (bytes == nullptr) {
    return nullptr;
  }
  return StreamOver(bytes->data(), bytes->size());
}
