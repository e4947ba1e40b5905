// What the engine notes about a stored signature document that the streaming route wrote: that
// it is in the re-serialised form the route relies on, and where its root element's end tag
// starts. The note is tied to the exact text it was taken on, so that a member that changes the
// stored text without noting it leaves a note that no longer holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "KZ4XAdESExport.h"

class KZ4XADES_API StreamedDocument {
 public:
  // Notes text as written by the streaming route; its root element's end tag is the last "</".
  void Note(std::string_view text);
  // Notes text whose declaration (what stands before its root element) replaced that of the
  // noted text, the rest unchanged: the rest is not read again.
  void NoteNewDeclaration(std::string_view text);
  // Forgets the note.
  void Forget();
  // Whether the note was taken on exactly this text.
  bool Holds(std::string_view text) const;
  // Whether a note was taken on a text of this length (Holds decides whether it is this one).
  bool MayHold(std::string_view text) const { return m_noted && m_length == text.size(); }
  // Where the root element's end tag starts in the noted text (npos without a note).
  size_t RootEndTag() const { return m_rootEndTag; }

  // Where the root element starts in text: behind a leading XML declaration and what follows it
  // up to the first "<", else at 0; npos when a declaration is not followed by an element.
  static size_t BodyStart(std::string_view text);

 private:
  bool m_noted = false;
  size_t m_length = 0;
  // The declaration as it stands, and a fingerprint of the text behind it.
  std::string m_declaration;
  uint64_t m_fingerprint = 0;
  size_t m_rootEndTag = std::string::npos;
};
