// A text document as the print library reads it: UTF-8 when the bytes are valid UTF-8 (a byte
// order mark is dropped), else Windows-1250, the code page of documents written on Polish
// Windows.
#pragma once

#include <QString>
#include <string_view>

QString DecodeDocumentText(std::string_view bytes);
