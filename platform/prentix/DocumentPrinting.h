// One print job of the print library: the document at the path on the program's default
// printer, with the footer at the foot of every page.
#pragma once

#include <string>

#include "PrintResult.h"

PrintResult PrintDocumentWithFooter(const std::u16string& documentPath, const std::u16string& footer);
