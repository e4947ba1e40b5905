/*
 * Each thread has its own number, starting at kErrorSuccess.
 */
#include "LastError.h"

namespace kz4::win {
namespace {
thread_local uint32_t t_lastError = kErrorSuccess;
}

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

}  // namespace kz4::win
