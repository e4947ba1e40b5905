// A document that opens as XML but that the XML reader refuses: it cannot be placed inside a
// signature, and signing it by reference instead would give the user another form than the one
// the document kind promises. Says what the user can do about the refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class RefusedXmlDocument {
 public:
  // What the user can change so that the reader takes the document.
  enum class Remedy {
    kNone,            // only the reader's reason helps
    kDeclareEncoding, // bytes that are not UTF-8 and no encoding the reader could use for them
    kDeclareEntity,   // an entity the document uses but does not declare
    kSaveWithMark,    // UTF-16 without its byte order mark
    kHtml,            // an HTML page, which is not XML
  };

  // The refusal of the local file at `path`, whose reading the reader refused with
  // `readerReason`; nothing when the file does not open with markup (a document of another
  // kind, which is signed by reference) or cannot be read.
  static std::optional<RefusedXmlDocument> Of(const std::u16string& path,
                                              std::u16string_view readerReason);

  Remedy remedy() const { return m_remedy; }

 private:
  explicit RefusedXmlDocument(Remedy remedy) : m_remedy(remedy) {}

  Remedy m_remedy;
};
