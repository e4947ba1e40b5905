// Maps transfer failures onto the platform's error numbers, which callers record.
#pragma once

#include <cstdint>

namespace kz4::http {

// libcurl result code (as int, so that the header needs no libcurl) to a platform error number.
uint32_t SystemErrorForTransfer(int curlCode);

}  // namespace kz4::http
