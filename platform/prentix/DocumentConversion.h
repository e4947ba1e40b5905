// A word-processor document turned into pictures of its pages: the converter writes a PDF, the
// rasteriser a PNG per page, both in a private folder, each within its time limit (setting
// KZ4_CONVERTER_TIMEOUT, seconds, 120 by default).
#pragma once

#include <QStringList>
#include <filesystem>

#include "DocumentKinds.h"
#include "PrintResult.h"

// The pictures, in page order, lie in `folder` until it goes. The document is copied in under a
// fixed name first, so its own name never reaches a command line.
PrintResult ConvertToPagePictures(const std::filesystem::path& document,
                                  const kz4::print::ConverterTools& tools,
                                  const std::filesystem::path& folder, QStringList& outPictures);
