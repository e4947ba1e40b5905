// Putting the marks of text-level canonicalisation back into a text in one pass over it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/CanonicalMark.h"

// What a mark becomes: the text it stands for, its canonical text, or its canonical text with a
// comment mark taken out (outside the root element together with the line feed separating it).
enum class MarkRestoreForm { kReplaced, kCanonical, kCanonicalWithoutComments };

// Puts back, for each record in list order, the first occurrence of its mark in text, exactly as
// searching each mark from the start of the text and replacing it one record after the other
// would; the answer tells which records' marks were found. Marks are put back in one pass over
// the text; a text where the order of the records could change the outcome (a replacement that
// could form another mark, comment marks next to each other, marks of an unknown form) takes the
// record-by-record way.
std::vector<bool> RestoreCanonicalMarks(const std::vector<CanonicalMark>& marks, std::string& text,
                                        MarkRestoreForm form);

// True when the mark of a record occurs more than once in text. The marks are chosen among those
// the document's text does not hold, but the parser may spell one more out of character
// references, entities or CDATA sections: which occurrence was put in then cannot be told, and
// putting back the first would move the text a reference stood for to another place.
bool MarkRepeated(const std::vector<CanonicalMark>& marks, std::string_view text);
