/*
 * Fetches texts from a parsed ASN.1 object by path and turns the contents of its strings into
 * UTF-8. Both public readers run through one helper that asks for the size and then for the text,
 * differing only in the object method they pass. Asn1StringValue picks a decoder by the opening
 * tag of the element's XML, and the two wide decoders share one UTF-8 writer. No state is kept
 * between calls.
 */
#include "Asn1Reading.h"

#include <vector>

#include "KZ4XMLDLLObject.h"
#include "TextConversions.h"

namespace {

using Reader = int (KZ4XMLDLLObject::*)(const char*, int, char*, int);

std::optional<std::string> ReadText(KZ4XMLDLLObject& object, Reader reader, const char* path,
                                    int index) {
  const int size = (object.*reader)(path, index, nullptr, 0);
  if (size <= 0) {
    return std::nullopt;
  }
  // The object writes the text and its terminator.
  std::string text(static_cast<size_t>(size) + 1, '\0');
  // A size that changed between the two calls is treated as no text.
  if ((object.*reader)(path, index, text.data(), size) != size) {
    return std::nullopt;
  }
  text.resize(static_cast<size_t>(size));
  return text;
}

void AppendUtf8(std::string& out, uint32_t c) {
  // Surrogate values and numbers above the Unicode range have no UTF-8 form, so they become the
  // replacement character U+FFFD.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    c = 0xFFFD;
  }
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+0142 takes this branch and becomes the bytes C5 82.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string FromUtf16Be(const std::vector<uint8_t>& bytes) {
  std::string out;
  // An odd last byte is ignored.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t unit = (uint32_t{bytes[i]} << 8) | bytes[i + 1];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t low = (uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. A high unit without a
        // matching low one is left as it is, comes out as U+FFFD, and the next unit is decoded by
        // itself.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, unit);
  }
  return out;
}

std::string FromUtf32Be(const std::vector<uint8_t>& bytes) {
  std::string out;
  // One to three bytes left over at the end are ignored.
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
    AppendUtf8(out, (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) |
                        (uint32_t{bytes[i + 2]} << 8) | bytes[i + 3]);
  }
  return out;
}

}  // namespace

std::optional<std::string> Asn1ValueText(KZ4XMLDLLObject& object, const char* path, int index) {
  return ReadText(object, &KZ4XMLDLLObject::getValue, path, index);
}

std::optional<std::string> Asn1ElementText(KZ4XMLDLLObject& object, const char* path,
                                           int index) {
  return ReadText(object, &KZ4XMLDLLObject::getElement, path, index);
}

std::string Asn1StringValue(const std::string& elementXml, std::string hexContents) {
  const std::vector<uint8_t> bytes = HexToBytes(hexContents);
  // The XML form names UniversalString (tag 28) "CharacterString" and has no name for
  // BMPString (tag 30); no other string type of a name lacks one.
  if (elementXml.starts_with("<CharacterString")) {
    return FromUtf32Be(bytes);
  }
  if (elementXml.starts_with("<no_object")) {
    return FromUtf16Be(bytes);
  }
  return std::string(bytes.begin(), bytes.end());
}
