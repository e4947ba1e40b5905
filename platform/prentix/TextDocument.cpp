/*
 * Removes one leading byte order mark before decoding, then builds the QString with an explicit
 * size, so embedded zero characters do not end it.
 */
#include "TextDocument.h"

#include "LegacyText.h"
#include "Utf.h"

QString DecodeDocumentText(std::string_view bytes) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  const std::u16string text = kz4::text::Utf8OrCp1250ToUtf16(bytes);
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
