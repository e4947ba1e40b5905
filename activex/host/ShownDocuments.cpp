#include "ShownDocuments.h"

#include <QCryptographicHash>
#include <algorithm>

#include "AsciiCase.h"
#include "ShownText.h"
#include "Utf.h"

namespace kz4::webhost {

namespace {

using dispatch::DispatchVariant;

bool IsMember(const std::string& member, std::string_view name) {
  return text::ToLowerAscii(member) == text::ToLowerAscii(name);
}

bool LoadsSignatureDocument(const std::string& member) {
  return IsMember(member, "SetSignatureFile") || IsMember(member, "SetXMLToVerify") ||
         IsMember(member, "SetXMLToVerifyU");
}

// The name argument as the XAdES engine compares it: its UTF-8 text up to a NUL character.
std::string NameOf(const std::vector<DispatchVariant>& arguments) {
  return arguments.size() > 1 ? text::ToUtf8Lenient(TextUpToNul(arguments[1])) : std::string();
}

// The XAdES engine's modes that embed the document in the signature; the others reference it.
bool XadesEmbeds(const std::string& member, int32_t mode, bool unnamed) {
  if (IsMember(member, "SetFileToSign")) {
    return mode == 20 || mode == 21;
  }
  if (IsMember(member, "SetFileContent")) {
    return mode == 16 || mode == 17 || mode == 20;
  }
  return unnamed;  // SetXMLToSign and SetXMLToSignU embed a document given without a name
}

// A XAdES setter given neither name nor document empties the engine's lists. The control hands
// SetFileContent's engine no length, so there a missing name alone does.
bool XadesEmpties(const std::string& member, const std::vector<DispatchVariant>& arguments) {
  const bool unnamed = NameOf(arguments).empty();
  return unnamed && (IsMember(member, "SetFileContent") || TextUpToNul(arguments.back()).empty());
}

}  // namespace

std::u16string TextUpToNul(const DispatchVariant& argument) {
  if (argument.Kind() != dispatch::VariantKind::Text) {
    return std::u16string();
  }
  const std::u16string& text = argument.Text();
  return text.substr(0, text.find(u'\0'));
}

void ShownDocuments::BeforeSetter(const std::string& member) {
  if (LoadsSignatureDocument(member)) {
    Drop(List::kSignatureDocument);
    m_signatureDocumentUnknown = false;
    return;
  }
  if (!m_xmlDsig) {
    return;
  }
  // The library's narrow SetXMLToSign starts a new list of references at every call; its UTF-16
  // twin only after a signing.
  if (IsMember(member, "SetXMLToSign") || (IsMember(member, "SetXMLToSignU") && m_xmlDsigSigned)) {
    Drop(List::kReference);
  }
  if (IsMember(member, "SetXMLToSign") || IsMember(member, "SetXMLToSignU")) {
    m_xmlDsigSigned = false;
  }
}

void ShownDocuments::AfterSetter(const std::string& member, const std::vector<DispatchVariant>& arguments,
                                 const std::vector<Document>& read) {
  if (LoadsSignatureDocument(member)) {
    Add(read, List::kSignatureDocument);
  } else if (!m_xmlDsig) {
    AfterXadesSetter(member, arguments, read);
  } else if (!IsMember(member, "SetXMLToSign") || !NameOf(arguments).empty()) {
    // The library's narrow SetXMLToSign keeps a document given without a reference as an object,
    // which its signing never puts in the signature: only references are shown.
    Add(read, List::kReference, NameOf(arguments));
  }
}

void ShownDocuments::AfterXadesSetter(const std::string& member, const std::vector<DispatchVariant>& arguments,
                                      const std::vector<Document>& read) {
  if (XadesEmpties(member, arguments)) {
    Drop(List::kReference);
    Drop(List::kObject);
    return;
  }
  const std::string name = NameOf(arguments);
  if (XadesEmbeds(member, arguments.front().Integer().value_or(-1), name.empty())) {
    Add(read, List::kObject);
    return;
  }
  std::erase_if(m_entries, [&](const Entry& entry) { return entry.list == List::kReference && entry.name == name; });
  Add(read, List::kReference, name);
}

bool ShownDocuments::AddsToReferences(const std::string& member, const std::vector<DispatchVariant>& arguments) const {
  if (arguments.size() < 3 || arguments[1].Kind() != dispatch::VariantKind::Text) {
    return false;
  }
  if (m_xmlDsig) {
    // The narrow SetXMLToSign starts a new list, and so does its UTF-16 twin after a signing.
    return IsMember(member, "SetXMLToSignU") && !m_xmlDsigSigned;
  }
  return !NameOf(arguments).empty() && !XadesEmpties(member, arguments) &&
         !XadesEmbeds(member, arguments.front().Integer().value_or(-1), false);
}

std::optional<std::string> ShownDocuments::ClashingReference(
    const std::string& member, const std::vector<DispatchVariant>& arguments,
    const std::function<std::string(std::string_view)>& sameDocument) const {
  if (!AddsToReferences(member, arguments)) {
    return std::nullopt;
  }
  const std::string name = NameOf(arguments);
  const std::string key = sameDocument(name);
  for (const Entry& entry : m_entries) {
    const bool replaced = !m_xmlDsig && entry.name == name;
    if (entry.list == List::kReference && !replaced && sameDocument(entry.name) == key) {
      return entry.name;
    }
  }
  return std::nullopt;
}

void ShownDocuments::AfterSigning(const std::optional<Document>& made, bool succeeded, bool takesDocument) {
  if (m_xmlDsig) {
    m_xmlDsigSigned = true;  // the library marks a signing at its start, whatever the outcome
  }
  const bool held = std::any_of(m_entries.begin(), m_entries.end(),
                                [](const Entry& entry) { return entry.list == List::kSignatureDocument; });
  Drop(List::kSignatureDocument);
  m_signatureDocumentUnknown = !succeeded && (m_signatureDocumentUnknown || held || takesDocument);
  if (succeeded && made) {
    m_entries.push_back({*made, List::kSignatureDocument, std::string()});
  }
}

std::string ShownDocuments::Digest() const {
  if (m_entries.empty()) {
    return QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256).toHex().toStdString();
  }
  if (m_entries.size() == 1) {
    return m_entries.front().document.sha256;
  }
  std::string shown;
  for (const Entry& entry : m_entries) {
    shown += (shown.empty() ? "" : "\n") + PrintableAscii(entry.document.source) + ": " + entry.document.sha256;
  }
  return shown;
}

void ShownDocuments::Drop(List list) {
  std::erase_if(m_entries, [list](const Entry& entry) { return entry.list == list; });
}

void ShownDocuments::Add(const std::vector<Document>& read, List list, const std::string& name) {
  for (const Document& document : read) {
    m_entries.push_back({document, list, name});
  }
}

}  // namespace kz4::webhost
