// The English texts of the error codes the controls report.
#pragma once

#include <cstdint>
#include <string_view>

namespace kz4::activex {

enum class ErrorTable { XAdES, XmlDsig };

// The text of the code; the XML-DSig control's table lacks the three CRL and OCSP rows of the
// XAdES control's. "Unknown error code" for any code not listed.
std::string_view EnglishErrorText(uint32_t code, ErrorTable table);

}  // namespace kz4::activex
