#include "MemoryURIResolver.h"

#include <filesystem>
#include <xercesc/util/BinMemInputStream.hpp>

#include "AddressReader.h"
#include "WholeFile.h"
#include "XmlDocumentEncoding.h"
#include "Utf.h"
#include "XmlText.h"

namespace {

// "file:///" paths and "http://" addresses, as the generic resolver opened them.
constexpr kz4::address::Rule kResolvedAddresses{
    kz4::address::WebLetters::kAnyCase,   8, true, true, false,
    kz4::address::FileBound::kDocumentCap};

xercesc::BinInputStream* StreamOver(const unsigned char* bytes, size_t length) {
  return new xercesc::BinMemInputStream(bytes, static_cast<XMLSize_t>(length),
                                        xercesc::BinMemInputStream::BufOpt_Copy);
}

// Only "file:///" addresses, as a folder-bound reference becomes one.
constexpr kz4::address::Rule kFileAddresses{
    kz4::address::WebLetters::kAnyCase,   8, true, false, false,
    kz4::address::FileBound::kDocumentCap};

// The base URI as the POSIX folder Address() puts in front of a relative URI; nothing for a
// base that names an address rather than a folder.
std::optional<std::filesystem::path> BaseFolder(const std::string& base) {
  if (base.empty() || base.find("://") != std::string::npos) {
    return std::nullopt;
  }
  std::string path = base;
  for (char& c : path) {
    c = c == '\\' ? '/' : c;
  }
  if (path.front() != '/') {
    path.insert(0, "/");
  }
  return std::filesystem::path(path);
}

}  // namespace

MemoryURIResolver::MemoryURIResolver(const ReferenceEntry* references, Reach reach)
    : m_references(references), m_reach(reach) {}

XSECURIResolver* MemoryURIResolver::clone() {
  auto* copy = new MemoryURIResolver(m_references, m_reach);
  copy->m_baseUri = m_baseUri;
  copy->m_read = m_read;
  copy->m_instead = m_instead;
  return copy;
}

void MemoryURIResolver::setBaseURI(const XMLCh* uri) {
  if (uri == nullptr) {
    m_baseUri.reset();
  } else {
    m_baseUri = std::u16string(uri);
  }
}

void MemoryURIResolver::ServeInstead(const std::u16string& uri, std::string bytes) {
  (*m_instead)[uri] = std::move(bytes);
}

std::optional<std::string> MemoryURIResolver::GivenTextUtf8(const XMLCh* uri) const {
  if (uri == nullptr) {
    return std::nullopt;
  }
  const std::u16string wide(uri);
  const std::string narrow = kz4::text::ToUtf8Lenient(wide);
  for (const ReferenceEntry* entry = m_references; entry != nullptr; entry = entry->next.get()) {
    if ((entry->narrowUri && *entry->narrowUri == narrow) ||
        (entry->wideUri && *entry->wideUri == wide)) {
      // The first entry the URI matches is the one served.
      uint32_t size = 0;
      if (!entry->wideUri || !entry->xml ||
          !entry->xml->GetDocument(nullptr, &size, KZ4XML_OUTPUT_RAW) || size % 2 != 0) {
        return std::nullopt;
      }
      std::u16string units(size / 2, u'\0');
      std::string text;
      if (size > 0 && (!entry->xml->GetDocument(reinterpret_cast<unsigned char*>(units.data()),
                                                &size, KZ4XML_OUTPUT_RAW) ||
                       !kz4::text::Utf16ToUtf8(units, text))) {
        return std::nullopt;
      }
      kz4::xml::NameUtf8InDeclaration(text);
      return text;
    }
  }
  return std::nullopt;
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

std::optional<MemoryURIResolver::PlaceUnderBase> MemoryURIResolver::UnderBase(
    std::string_view uri, const std::optional<std::string>& base) {
  if (!base) {
    return std::nullopt;
  }
  const std::optional<std::filesystem::path> folder = BaseFolder(*base);
  const std::optional<kz4::address::Address> address =
      kz4::address::Recognise(Address(uri, base), kFileAddresses);
  if (!folder || !address) {
    return std::nullopt;
  }
  std::filesystem::path root = folder->lexically_normal();
  if (root.has_relative_path() && root.filename().empty()) {
    root = root.parent_path();  // a folder written with a trailing "/"
  }
  const std::filesystem::path relative =
      std::filesystem::path(address->target).lexically_normal().lexically_relative(root);
  // Component by component, so that "/srv/docs-other" is not taken for a file of "/srv/docs".
  if (relative.empty() || relative == "." || *relative.begin() == "..") {
    return std::nullopt;
  }
  return PlaceUnderBase{root.string(), relative.string()};
}

xercesc::BinInputStream* MemoryURIResolver::resolveURI(const XMLCh* uri) {
  if (uri == nullptr) {
    return nullptr;
  }
  const std::u16string wide(uri);
  if (const auto instead = m_instead->find(wide); instead != m_instead->end()) {
    return StreamOver(reinterpret_cast<const unsigned char*>(instead->second.data()),
                      instead->second.size());
  }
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
    if (entry->contentGiven) {
      return StreamOver(entry->content.data(), entry->content.size());
    }
    break;  // an entry without content: read by address
  }
  std::optional<std::string> base;
  if (m_baseUri) {
    base = kz4::text::ToUtf8Lenient(*m_baseUri);
  }
  std::optional<PlaceUnderBase> place;
  if (m_reach == Reach::kUnderBaseFolder && !(place = UnderBase(narrow, base))) {
    return nullptr;
  }
  const std::string where = place ? place->folder + "/" + place->relative : Address(narrow, base);
  // What was read once is served again: the check before the digests and the digests themselves
  // see the same octets, even if the file changes between them.
  if (const auto kept = m_read->find(where); kept != m_read->end()) {
    return StreamOver(kept->second.data(), kept->second.size());
  }
  std::vector<unsigned char> bytes;
  if (place) {
    // Opened once beneath the folder: a link put in a file's place is never followed.
    if (kz4::files::ReadDocumentFileBeneath(place->folder.c_str(), place->relative.c_str(),
                                            bytes) != kz4::files::ReadStatus::kOk) {
      return nullptr;
    }
  } else {
    kz4::address::Result read = kz4::address::Read(where, kResolvedAddresses);
    auto* readBytes = std::get_if<kz4::address::Bytes>(&read);
    if (readBytes == nullptr) {
      return nullptr;
    }
    bytes = std::move(*readBytes);
  }
  const std::vector<unsigned char>& kept = (*m_read)[where] = std::move(bytes);
  return StreamOver(kept.data(), kept.size());
}
