/*
 * A single atomic flag holds the stop request, so one thread can set it while another polls
 * without a lock.
 */
#include "PrintCancel.h"

#include <atomic>

namespace kz4::print {
namespace {

std::atomic<bool>& Cancelled() {
  static std::atomic<bool> cancelled{false};
  return cancelled;
}

}  // namespace

void CancelPrinting() { Cancelled().store(true); }

void ResetPrintCancel() { Cancelled().store(false); }

bool PrintCancelled() { return Cancelled().load(); }

}  // namespace kz4::print
