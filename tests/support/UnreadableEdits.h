// Edits of a genuine signed text that only a repairing reader would read: bytes that begin no
// UTF-8 character, raw line breaks where the signer wrote references, a UTF-16 byte-order mark
// over 8-bit text, blanks before the declaration, a UTF-16 declaration over 8-bit bytes, an
// external entity, an entity that only an unread external subset could declare. Each verifier's
// table runs them over its own genuine signatures.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kz4test {

// U+FFFD in UTF-8: a signer may sign it, a repair reads a lone byte as it.
inline constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";
inline constexpr char kUtf8Declaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// The text an edit puts where a reader that takes the edit shows it.
inline constexpr char kPayEve[] = "Pay 900 PLN to Eve";
// The file the external entity names, beside the document.
inline constexpr char kEveEntityFile[] = "eve.txt";

using EditedText = std::optional<std::string>;

// The text without an XML declaration (and the line break behind it) in front.
inline std::string WithoutDeclaration(const std::string& text) {
  if (!text.starts_with("<?xml")) {
    return text;
  }
  size_t end = text.find("?>") + 2;
  while (end < text.size() && (text[end] == '\n' || text[end] == '\r')) {
    ++end;
  }
  return text.substr(end);
}

// The first of the spellings found after `after`, replaced by `with`.
inline EditedText ReplacedFirstOf(const std::string& text, const std::string& after,
                                  const std::vector<std::string>& spellings,
                                  const std::string& with) {
  const size_t start = text.find(after);
  for (const std::string& spelling : spellings) {
    const size_t at = start == std::string::npos ? start : text.find(spelling, start);
    if (at != std::string::npos) {
      return std::string(text).replace(at, spelling.size(), with);
    }
  }
  return std::nullopt;
}

// A byte that begins no UTF-8 character put into the KeyInfo certificate's base64.
inline EditedText ByteInCertificate(const std::string& text, char byte) {
  const size_t open = text.find("X509Certificate>");
  if (open == std::string::npos) {
    return std::nullopt;
  }
  return std::string(text).insert(open + 16 + 8, 1, byte);
}

// A raw line feed, tab and carriage return where the signer wrote references in the value that
// follows `valueOwner`, and one byte that is no UTF-8 in the certificate: a repair then reads
// every byte of the file.
inline EditedText RawBreaksBehindAByte(const std::string& text, const std::string& valueOwner) {
  EditedText edited = text;
  const std::vector<std::pair<std::vector<std::string>, std::string>> breaks = {
      {{"&#10;", "&#xA;", "&#xa;"}, "\n"},
      {{"&#9;", "&#x9;"}, "\t"},
      {{"&#13;", "&#xD;", "&#xd;"}, "\r"}};
  for (const auto& [spellings, raw] : breaks) {
    edited = edited ? ReplacedFirstOf(*edited, valueOwner, spellings, raw) : edited;
  }
  return edited ? ByteInCertificate(*edited, '\xC0') : edited;
}

// One way to make a signed text that only a repair reads.
struct UnreadableEdit {
  std::string name;
  std::function<EditedText(const std::string&)> change;
  // False for a well-formed text whose entity xmllint does not read (external, or declared only
  // in an external subset): it reports it but answers success.
  bool refusedByXmllint = true;
};

// The edits of a text signed over a document that holds U+FFFD in the text behind `textOwner`
// and in the value of `valueOwner`, the line feed, tab and carriage return written as references
// in the value of `breaksOwner`, and the word "Janowi" (where the external entity goes).
inline std::vector<UnreadableEdit> UnreadableEdits(const std::string& textOwner,
                                                   const std::string& valueOwner,
                                                   const std::string& breaksOwner) {
  const auto replacement = [](const std::string& after, const std::string& byte) {
    return [after, byte](const std::string& text) {
      return ReplacedFirstOf(text, after, {kReplacementCharacter}, byte);
    };
  };
  // The text without its declaration, under `doctype`, with `reference` before "Janowi".
  const auto referencedUnder = [textOwner](const std::string& reference,
                                           const std::string& doctype) {
    return [textOwner, reference, doctype](const std::string& text) -> EditedText {
      const EditedText referenced =
          ReplacedFirstOf(WithoutDeclaration(text), textOwner, {"Janowi"}, reference + "Janowi");
      return referenced ? EditedText(doctype + "\n" + *referenced) : referenced;
    };
  };
  const auto markFront = [](const std::string& mark) {
    return
        [mark](const std::string& text) -> EditedText { return mark + kPayEve + text + kPayEve; };
  };
  return {
      {"0xBC for U+FFFD in a text", replacement(textOwner, "\xBC")},
      {"0xFF for U+FFFD in a value", replacement(valueOwner, "\xFF")},
      {"0xC0 in the KeyInfo certificate",
       [](const std::string& text) { return ByteInCertificate(text, '\xC0'); }},
      {"raw tab, line feed and carriage return behind a byte that is no UTF-8",
       [breaksOwner](const std::string& text) { return RawBreaksBehindAByte(text, breaksOwner); }},
      {"FF FE in front, text before and after", markFront("\xFF\xFE")},
      {"FE FF in front, text before and after", markFront("\xFE\xFF")},
      {"blanks before the declaration",
       [](const std::string& text) -> EditedText {
         return " \n" + (kUtf8Declaration + WithoutDeclaration(text));
       }},
      {"a UTF-16 declaration over 8-bit bytes",
       [](const std::string& text) -> EditedText {
         return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + WithoutDeclaration(text);
       }},
      {"an external entity",
       referencedUnder("&eve;", std::string("<!DOCTYPE doc [<!ENTITY eve SYSTEM \"") +
                                    kEveEntityFile + "\">]>"),
       false},
      {"an entity declared only in an external subset that is not read",
       referencedUnder("&minus;",
                       "<!DOCTYPE doc PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                       "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"),
       false},
  };
}

}  // namespace kz4test
