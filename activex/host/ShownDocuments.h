// The documents one control's engine signs at its next signing, as the user's question shows
// them. The engines keep their documents from one signing to the next, so this list does too,
// and each setter changes it the way it changes its engine's lists: the XML-DSig library starts
// a new list of references at every SetXMLToSign (at SetXMLToSignU only after a signing) and
// never signs a document its SetXMLToSign took without a reference, so that one is not shown; the
// XAdES engine replaces a referenced document of the same name and empties its lists at a call
// with neither name nor document, and both replace their signature document at SetSignatureFile
// and with what a signing made.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DispatchVariant.h"

namespace kz4::webhost {

// A text argument as the engines take it: up to its first NUL character; empty when it is no text.
std::u16string TextUpToNul(const dispatch::DispatchVariant& argument);

class ShownDocuments {
 public:
  // One document: where it came from and the SHA-256 (hex) of its bytes.
  struct Document {
    std::string source;
    std::string sha256;
  };

  explicit ShownDocuments(bool xmlDsig = false) : m_xmlDsig(xmlDsig) {}

  // Before a document setter runs: what its engine drops whatever the call's outcome.
  void BeforeSetter(const std::string& member);
  // After a document setter succeeded: what its engine keeps of `read`, the documents it took.
  void AfterSetter(const std::string& member, const std::vector<dispatch::DispatchVariant>& arguments,
                   const std::vector<Document>& read);
  // After a call that signs or stamps: the engine holds what it made as its signature document,
  // shown as `made` where the engine would sign it again; after a failure the host no longer
  // knows that document when the engine held one or the call (`takesDocument`) may have loaded one.
  void AfterSigning(const std::optional<Document>& made, bool succeeded, bool takesDocument);
  // Whether the engine signs again the signature document a signing made: the XML-DSig library
  // does (a second enveloped signature); the XAdES engine never signs a document holding a
  // signature, and encloses its documents anew.
  bool SignsWhatItMade() const { return m_xmlDsig; }
  // Before a document setter runs: the URI of a reference the engine keeps that names the same
  // document as the reference the call adds (`sameDocument` gives both one key), where the
  // engine would keep both. The XAdES engine replaces a reference of the very same name, so only
  // another spelling clashes there; the XML-DSig library's UTF-16 setter keeps every reference
  // and signs the first one's document for each of one URI, so there the same URI clashes too.
  std::optional<std::string> ClashingReference(const std::string& member,
                                               const std::vector<dispatch::DispatchVariant>& arguments,
                                               const std::function<std::string(std::string_view)>& sameDocument) const;
  // False when the engine may hold a signature document the host cannot show.
  bool Known() const { return !m_signatureDocumentUnknown; }
  // The question's digest: that of the one document, or a line "source: digest" for each, the
  // source with every byte outside printable ASCII percent-encoded.
  std::string Digest() const;

 private:
  enum class List { kSignatureDocument, kReference, kObject };
  struct Entry {
    Document document;
    List list;
    std::string name;  // the URI a referenced document is signed under
  };

  void Drop(List list);
  void AfterXadesSetter(const std::string& member, const std::vector<dispatch::DispatchVariant>& arguments,
                        const std::vector<Document>& read);
  void Add(const std::vector<Document>& read, List list, const std::string& name = std::string());
  // Whether the call adds a reference to the engine's list and keeps the references it holds.
  bool AddsToReferences(const std::string& member, const std::vector<dispatch::DispatchVariant>& arguments) const;

  bool m_xmlDsig;
  // The XML-DSig library's mark that it signed: its SetXMLToSignU starts a new list after it.
  bool m_xmlDsigSigned = false;
  bool m_signatureDocumentUnknown = false;
  std::vector<Entry> m_entries;
};

}  // namespace kz4::webhost
