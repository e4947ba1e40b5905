// The Id attributes of a document the streaming route signs, read from its stored text by one
// scan, so that a signature built beside the root element alone still chooses its Ids as one built
// in the whole document's tree does, and so that a signature whose Ids the document repeats is
// judged where the repetition shows (the whole document's tree). The stored text is in the
// re-serialised form: every value between double quotes, which never hold one, no comments, CDATA
// sections or processing instructions, no empty-element tags, "<" escaped in text and values, and
// no references but the four written escapes. Views into the scanned text are kept: the text must
// stay in place while they are asked.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "KZ4XAdESExport.h"

class KZ4XADES_API StreamedIds {
 public:
  // Reads the Id attributes of text and whether its elements nest at most depthLimit levels
  // deep (every "<" opens an element unless it begins an end tag or the XML declaration).
  // False, with nothing kept, when they nest deeper.
  bool Read(std::string_view text, size_t depthLimit);
  // Forgets what was read.
  void Clear();

  // Whether an attribute named "Id" in any case of its two letters, without a prefix, or an
  // xml:id holds exactly this non-empty value: what the signature builder's Ids avoid in a
  // document's tree.
  bool Holds(std::string_view id);
  // Whether an attribute whose local name is "Id" in any case, with any prefix, holds this value
  // without surrounding blanks (namespace declarations aside): what makes a same-document
  // reference to it ambiguous.
  bool Names(std::string_view id);
  // Whether a same-document reference of signature (the text of a signature to be spliced into
  // the document, " URI=\"#...\"") names an Id the document carries, as Names tells.
  bool NamesAnyReferenced(std::string_view signature);

 private:
  void Note(bool unprefixed, std::string_view value);
  std::string_view Unescaped(std::string_view value);
  // Counts a question; past a few, sorts the values for the questions after it.
  void Asked();

  // The values of unprefixed Id attributes as they stand (after their escapes), and those of the
  // other Id attributes, and of unprefixed ones with blanks around, without their blanks. They
  // are sorted once the questions asked about them are more than a few.
  std::vector<std::string_view> m_exact;
  std::vector<std::string_view> m_named;
  size_t m_questions = 0;
  bool m_sorted = false;
  // Values written with escapes, read back; a deque keeps them in place as it grows.
  std::deque<std::string> m_unescaped;
};
