// The kinds of document the program prints, and the outside tools that word-processor documents
// need: a document converter that writes PDF (LibreOffice's "soffice") and "pdftoppm", which
// turns the PDF's pages into pictures.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>

namespace kz4::print {

// By the extension with its dot, in any case: ".TXT" is printed as text; ".DOC", ".DOCX",
// ".DOCM" and ".RTF" through the converter; anything else is not printed.
enum class DocumentKind { Text, WordProcessor, Other };
DocumentKind KindOfExtension(const QString& extension);

struct ConverterTools {
  std::filesystem::path converter;  // soffice
  std::filesystem::path rasteriser;  // pdftoppm
};

// The tools when both are there. The setting KZ4_DOCUMENT_CONVERTER names the converter's path
// (then nothing else is looked for); without it "soffice" is looked up on PATH. "pdftoppm" is
// looked up on PATH.
std::optional<ConverterTools> FindConverterTools();

}  // namespace kz4::print
