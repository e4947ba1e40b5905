// The inputs of a signature: references, contents, objects to envelope, the signature document.
#include <algorithm>
#include <map>
#include <cstring>
#include <string_view>

#include "AddressReader.h"
#include "AsciiCase.h"
#include "Base64.h"
#include "KZ4File.h"
#include "KZ4XMLDSig.h"
#include "KZ4XMLDSigCodes.h"
#include "ReferenceOctetsCheck.h"
#include "Utf.h"
#include "XmlDocumentDecoder.h"
#include "XmlParserSafety.h"

namespace {

bool IsEmpty(const char* text) { return text == nullptr || text[0] == '\0'; }

// The text a document holds (its stored text, the file it names, or its decoded base64).
std::optional<std::string> DocumentText(KZ4XML& document) {
  uint32_t size = 0;
  if (!document.GetDocument(nullptr, &size, KZ4XML_OUTPUT_RAW)) {
    return std::nullopt;
  }
  std::string text(size, '\0');
  if (size > 0 && !document.GetDocument(reinterpret_cast<unsigned char*>(text.data()), &size,
                                        KZ4XML_OUTPUT_RAW)) {
    return std::nullopt;
  }
  text.resize(std::min<size_t>(size, text.size()));
  return text;
}

// The document's text from its first element to its last ">": the declaration goes.
std::optional<std::string> ObjectText(std::string text) {
  const size_t last = text.rfind('>');
  if (last != std::string::npos) {
    text.resize(last + 1);
  }
  const size_t first = text.find('<');
  if (first == std::string::npos) {
    return std::nullopt;
  }
  text.erase(0, first);
  if (text.rfind("<?", 0) == 0) {
    const size_t close = text.find('>');
    const size_t next = close == std::string::npos ? std::string::npos : text.find('<', close);
    if (next == std::string::npos) {
      return std::nullopt;
    }
    text.erase(0, next);
  }
  return text;
}

// "file:///" longer than 8 characters, or "http://" in lower case, read by the one address
// reader; nothing else is an address here.
constexpr kz4::address::Rule kContentAddresses{
    kz4::address::WebLetters::kLowerCase, 9, true, true, false,
    kz4::address::FileBound::kWholeFile};

}  // namespace

bool KZ4XMLDSig::SetXMLToSign(int mode, const char* uri, const char* data) {
  EmptyReferences();
  m_signed = false;
  if (mode < KZ4XML_URL || mode > KZ4XML_BASE64CONTENT) {
    Log("KZ4XMLDSig::SetXMLToSign,line %d - INVALID ARGUMENT", 476);
    Fail(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  Fail(KZ4ER_OK);
  if (!IsEmpty(uri)) {
    auto entry = std::make_unique<ReferenceEntry>();
    entry->narrowUri = uri;
    if (!IsEmpty(data)) {
      if (!AcceptsContentUnder(uri)) {
        return false;
      }
      entry->isXml = true;
      if (mode == KZ4XML_BASE64CONTENT) {
        // Digested as the bytes decoded, which the file the URI names holds: the XML reader would
        // keep a UTF-16 text as UTF-8, and a text only up to a zero byte.
        const std::vector<uint8_t> bytes = kz4::base64::Decode(data);
        if (bytes.empty()) {
          Fail(KZ4ER_INVALID_ARGUMENT, "Unable to decode base64 argument (kz4xml-794)");
          return false;
        }
        entry->content.assign(bytes.begin(), bytes.end());
        entry->contentGiven = true;
      } else {
        entry->xml = std::make_unique<KZ4XML>();
        if (!entry->xml->SetXMLDocument(mode, data, false, false)) {
          Fail(entry->xml->GetLastError());
          return false;
        }
      }
    }
    AppendReference(std::move(entry));
    Fail(KZ4ER_OK);
    return true;
  }
  KZ4XML document;
  std::optional<std::string> text;
  if (data == nullptr || !document.SetXMLDocument(mode, data, false, false) ||
      !(text = DocumentText(document)) || text->empty()) {
    Fail(document.GetLastError() == KZ4ER_OK ? KZ4ER_XML_NOT_WELL_FORMED : document.GetLastError());
    return false;
  }
  // The object is embedded without its declaration, in the signature document's UTF-8: its
  // characters are taken from the one decoder, which refuses bytes that contradict the
  // declaration, that its table leaves undefined or that readers' tables read otherwise, and
  // what is parsed is that text, never the bytes again.
  kz4::xml::DocumentUtf8 decoded = kz4::xml::DecodeToUtf8(*text);
  if (!decoded.refusal.empty()) {
    Fail(KZ4ER_XML_NOT_WELL_FORMED, ("SetXMLToSign - not well formed." + decoded.refusal).c_str());
    return false;
  }
  const kz4::xml::DomParserPtr parser = kz4::xml::CreateSafeDomParser();
  if (!parser || ParseText(parser.get(), decoded.text, false) == nullptr) {
    const std::string reason = NotReadReason(decoded.text);
    Fail(KZ4ER_XML_NOT_WELL_FORMED,
         reason.empty() ? nullptr : ("SetXMLToSign - not well formed." + reason).c_str());
    return false;
  }
  std::optional<std::string> cut = ObjectText(std::move(decoded.text));
  if (!cut) {
    Fail(KZ4ER_XML_NOT_WELL_FORMED);
    return false;
  }
  m_objects.push_back(ObjectRecord{std::move(*cut), std::string()});
  Fail(KZ4ER_OK);
  return true;
}

bool KZ4XMLDSig::SetXMLToSign(int mode, const char16_t* uri, const char16_t* data) {
  if (m_signed) {
    EmptyReferences();
    m_signed = false;
  }
  if ((mode != KZ4XML_URL && mode != KZ4XML_XMLCONTENT) || uri == nullptr || data == nullptr) {
    Log("KZ4XMLDSig::SetXMLToSign,line %d - INVALID ARGUMENT", 375);
    Fail(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  Fail(KZ4ER_OK);
  if (!AcceptsContentUnder(kz4::text::ToUtf8Lenient(uri))) {
    return false;
  }
  auto entry = std::make_unique<ReferenceEntry>();
  entry->isXml = true;
  entry->wideUri = std::u16string(uri);
  entry->xml = std::make_unique<KZ4XML>();
  if (!entry->xml->SetXMLDocument(mode, data, false, false)) {
    Fail(entry->xml->GetLastError());
    return false;
  }
  AppendReference(std::move(entry));
  return true;
}

bool KZ4XMLDSig::AcceptsContentUnder(std::string_view uri) {
  // xml-security-c resolves such a URI in the signature document itself and never asks the
  // resolver: the content given would be taken and never digested.
  if (!uri.empty() && uri.front() != '#') {
    return true;
  }
  Fail(KZ4ER_INVALID_ARGUMENT,
       ("the reference \"" + std::string(uri) +
        "\" is empty or a fragment: it names the signature document or a part of it, which "
        "would be digested instead of the content given")
           .c_str());
  return false;
}

bool KZ4XMLDSig::ReadHttpInto(ReferenceEntry& entry, const std::string& address) {
  // The downloader answers only status 200 with a length: an error page is never content. One
  // download: a second request could be answered with other bytes than the first one measured.
  KZ4File http;
  std::vector<unsigned char> bytes;
  if (!http.GetFileViaHttp(address.c_str(), bytes)) {
    Fail(KZ4ER_FILE_NOT_FOUND, "Unable to find file - kz4xmldsig-232");
    return false;
  }
  if (bytes.empty()) {
    Fail(KZ4ER_INTERNAL_ERROR, "Unable to allocate memory - kz4xmldsig-233");
    return false;
  }
  entry.content = std::move(bytes);
  entry.contentGiven = true;
  return true;
}

bool KZ4XMLDSig::ReadAddressInto(ReferenceEntry& entry, const char* address, bool forContent) {
  const std::optional<kz4::address::Address> named =
      kz4::address::Recognise(address, kContentAddresses);
  if (!named) {
    if (forContent) {
      Fail(KZ4ER_XML_PROTOCOL_NOT_SUPPORTED, "kz4xmldsig-1512");
      return false;
    }
    return true;  // another scheme: the entry keeps its URI only
  }
  if (named->scheme != kz4::address::Scheme::kFile) {
    return ReadHttpInto(entry, named->target);
  }
  const kz4::address::Result read =
      kz4::address::ReadFile(named->target, kz4::address::FileBound::kWholeFile);
  if (const auto* bytes = std::get_if<kz4::address::Bytes>(&read)) {
    if (bytes->empty()) {
      Fail(KZ4ER_INTERNAL_ERROR, "Unable to allocate memory - kz4xmldsig-215");
      return false;
    }
    entry.content = *bytes;
    entry.contentGiven = true;
    return true;
  }
  switch (std::get<kz4::address::Failure>(read)) {
    case kz4::address::Failure::kFileNotOpened:
      Fail(KZ4ER_FILE_NOT_FOUND, forContent ? nullptr : "Error in kz4xmldsig-206");
      return false;
    case kz4::address::Failure::kFileEmpty:
      Fail(KZ4ER_INTERNAL_ERROR, "Unable to allocate memory - kz4xmldsig-215");
      return false;
    case kz4::address::Failure::kFileTooLong:
      Fail(KZ4ER_INTERNAL_ERROR, "Plik do podpisania jest zbyt dużych rozmiarów.");
      return false;
    default:
      Fail(KZ4ER_FILE_NOT_FOUND, "Unable to read file - kz4xmldsig-221");
      return false;
  }
}

bool KZ4XMLDSig::SetFileToSign(int mode, const char* uri, const char* data) {
  if (m_signed) {
    EmptyReferences();
    m_signed = false;
  }
  if ((mode != 4 && mode != 5) || uri == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  Fail(KZ4ER_OK);
  auto entry = std::make_unique<ReferenceEntry>();
  entry->narrowUri = uri;
  // Mode 4 gives bytes with any text, "" too; mode 5 names an address only with a non-empty one.
  const bool contentGiven = mode == 4 ? data != nullptr : !IsEmpty(data);
  if (contentGiven && !AcceptsContentUnder(uri)) {
    return false;
  }
  if (mode == 4 && data != nullptr && data[0] == '\0') {
    entry->contentGiven = true;  // no bytes given: the digest is that of no bytes
  } else if (!IsEmpty(data)) {
    if (mode == 4) {
      // Without content the entry would be read by its URI while signing.
      const std::vector<uint8_t> bytes = kz4::base64::Decode(data);
      if (bytes.empty()) {
        Fail(KZ4ER_INVALID_ARGUMENT, "Unable to decode base64 argument (kz4xml-794)");
        return false;
      }
      entry->content.assign(bytes.begin(), bytes.end());
      entry->contentGiven = true;
    } else if (!ReadAddressInto(*entry, data, false)) {
      return false;
    }
  }
  AppendReference(std::move(entry));
  return true;
}

bool KZ4XMLDSig::SetFileContent(int mode, const char* uri, const char* data, uint32_t length) {
  if (uri == nullptr || data == nullptr) {
    Fail(KZ4ER_INVALID_ARGUMENT);
    return false;
  }
  if (!AcceptsContentUnder(uri)) {
    return false;
  }
  auto entry = std::make_unique<ReferenceEntry>();
  switch (mode) {
    case 0:
    case 5:
      entry->isXml = mode == 0;
      if (!ReadAddressInto(*entry, data, true)) {
        return false;
      }
      break;
    case 1:
      entry->isXml = true;
      entry->content.assign(data, data + length);
      entry->contentGiven = true;
      break;
    case 2:
    case 4: {
      const std::string_view text(data);
      const std::vector<uint8_t> bytes = kz4::base64::Decode(text);
      if (bytes.empty() && !text.empty()) {
        Fail(KZ4ER_INVALID_ARGUMENT, "Unable to decode base64 argument (kz4xml-794)");
        return false;
      }
      entry->content.assign(bytes.begin(), bytes.end());
      entry->contentGiven = true;
      break;
    }
    default:
      Fail(KZ4ER_INVALID_ARGUMENT);
      return false;
  }
  entry->narrowUri = uri;
  entry->next = std::move(m_references);
  m_references = std::move(entry);
  Fail(KZ4ER_OK);
  return true;
}

std::optional<std::string> KZ4XMLDSig::UriGivenTwice() const {
  // The resolver serves the first entry a URI matches, narrow or UTF-16, to every reference.
  // No bytes stand for an entry read by its URI: given beside content, one of them goes unsigned.
  std::map<std::string, std::optional<std::vector<unsigned char>>> given;
  for (const ReferenceEntry* entry = m_references.get(); entry != nullptr;
       entry = entry->next.get()) {
    std::optional<std::vector<unsigned char>> bytes;
    if (entry->xml) {
      const std::string text = DocumentText(*entry->xml).value_or(std::string());
      bytes.emplace(text.begin(), text.end());
    } else if (entry->contentGiven) {
      bytes = entry->content;
    }
    const std::string uri =
        entry->narrowUri ? *entry->narrowUri : kz4::text::ToUtf8Lenient(*entry->wideUri);
    // try_emplace leaves the bytes where the URI was given before.
    const auto [kept, first] = given.try_emplace(uri, std::move(bytes));
    if (!first && kept->second != bytes) {
      return "the reference \"" + uri +
             "\" is given twice with different contents, and only one of them would be signed: "
             "give each document under a URI of its own, or start a new list with SetXMLToSign";
    }
  }
  return std::nullopt;
}

bool KZ4XMLDSig::SetSignatureFile(int mode, const char* data) {
  DropSignatureDocument();
  DropSignatureNodes();
  Log("Creating KZ4XML document..");
  m_signatureDocument = new KZ4XML();
  if (m_log != nullptr) {
    m_signatureDocument->SetLogFile(m_log);
  }
  Log("KZ4XML document created");
  if (data == nullptr || !m_signatureDocument->SetXMLDocument(mode, data, false, false)) {
    Fail(KZ4ER_INTERNAL_ERROR, "SetSignatureFile:SetXMLDocument() failed - kz4xmldsig-1444");
    return false;
  }
  Log("KZ4XML document filled");
  if (!DecodeSignatureDocument()) {
    // Nothing refused is left to count, verify or sign by a caller that goes on regardless.
    DropSignatureDocument();
    return false;
  }
  if (!m_signatureDocument->Parse()) {
    Log("KZ4XML parsing error");
    const uint32_t code = m_signatureDocument->GetLastError();
    const std::optional<std::string> text =
        code == KZ4ER_XML_NOT_WELL_FORMED ? DocumentText(*m_signatureDocument) : std::nullopt;
    std::string reason = text ? NotReadReason(*text) : std::string();
    if (const std::optional<std::string> where =
            text && reason.empty() ? ReferenceOctetsCheck::ReaderRefusal(*text) : std::nullopt) {
      reason = " " + *where;
    }
    Fail(code, reason.empty() ? nullptr : ("SetSignatureFile - not well formed." + reason).c_str());
    return false;
  }
  Log("KZ4XML document parsed");
  Fail(KZ4ER_OK);
  return true;
}

bool KZ4XMLDSig::DecodeSignatureDocument() {
  const std::optional<std::string> text = DocumentText(*m_signatureDocument);
  if (!text) {
    return true;  // nothing read: the parse names the failure
  }
  // The engine's one decoder: both libraries read, and refuse, a document's bytes alike.
  const kz4::xml::DocumentUtf8 decoded = kz4::xml::DecodeToUtf8(*text);
  if (!decoded.refusal.empty()) {
    Fail(KZ4ER_XML_NOT_WELL_FORMED, ("SetSignatureFile - not well formed." + decoded.refusal).c_str());
    return false;
  }
  // Kept as the characters decoded, in UTF-8: every later step reads those.
  if (decoded.text != *text &&
      !m_signatureDocument->SetXMLDocument(KZ4XML_XMLCONTENT, decoded.text.c_str(), false, false)) {
    Fail(m_signatureDocument->GetLastError());
    return false;
  }
  return true;
}
