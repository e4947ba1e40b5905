#include "TransferStop.h"

namespace kz4::http {
namespace {

thread_local const std::atomic<int32_t>* t_stopWord = nullptr;

}  // namespace

TransferStop::TransferStop(const std::atomic<int32_t>& stopWord) : m_previous(t_stopWord) {
  t_stopWord = &stopWord;
}

TransferStop::~TransferStop() { t_stopWord = m_previous; }

bool TransferStop::Requested() {
  return t_stopWord != nullptr && t_stopWord->load(std::memory_order_relaxed) != 0;
}

}  // namespace kz4::http
