// One reference to sign: its URI (narrow or UTF-16, exactly one of them) and, when given, its
// content as an XML document or as bytes (zero bytes given are zero bytes). An entry with
// neither is resolved by address.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KZ4XML.h"

struct ReferenceEntry {
  bool isXml = false;
  bool reserved = false;
  std::unique_ptr<KZ4XML> xml;
  std::vector<unsigned char> content;
  // The bytes were given (or read by address), though they may be none: never read by URI.
  bool contentGiven = false;
  std::optional<std::u16string> wideUri;
  std::optional<std::string> narrowUri;
  std::unique_ptr<ReferenceEntry> next;
};

// One XML text to envelope as an object: the text from its first element on, and the reference
// URI ("#" and the object's Id) once the text was wrapped.
struct ObjectRecord {
  std::string text;
  std::string referenceUri;
};
