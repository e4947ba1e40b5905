// A document type declaration whose internal subset declares nothing but internal general
// entities of plain text: the one form of declaration the streaming route reads exactly as the
// current route does. Such a subset declares no attribute (no default, no ID type), no
// parameter entity and no external entity, and its values hold no markup and no reference, so
// every reference to them stands for its value as the parser reads it on either route.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "KZ4XAdESExport.h"

namespace kz4::xades {

struct PlainEntitySubset {
  size_t end = 0;                  // just behind the declaration's ">"
  std::vector<std::string> names;  // the entities declared, as written
  // Whether a reference "&name;" starting at at in text names one of the declared entities.
  bool Declares(std::string_view text, size_t at) const;
};

// The declaration opening at at ("<!DOCTYPE") when it is of that form: the document type's
// name, no external identifier, an internal subset of blanks and entity declarations
// ("<!ENTITY" name, a quoted value without "&", "<", "%" or a carriage return), nothing else.
// Names are ASCII letters, digits, "_", "-" and "." (no leading digit, "-" or "."); the
// document type's may carry one prefix; no entity is one of the five predefined ones. end 0
// when the declaration is of any other form.
KZ4XADES_API PlainEntitySubset ReadPlainEntitySubset(std::string_view text, size_t at);

}  // namespace kz4::xades
