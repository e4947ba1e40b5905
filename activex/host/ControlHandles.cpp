/*
 * Hands out numbers from one rising counter that starts just above the epoch shifted into the high
 * bits, so a number's past is judged by arithmetic, with no list kept.
 */
#include "ControlHandles.h"

#include <random>

namespace kz4::webhost {
namespace {

constexpr int kCountBits = 32;

int64_t EpochOf(int64_t handle) { return handle >> kCountBits; }

uint32_t RandomEpoch() {
  std::random_device device;
  return 1 + static_cast<uint32_t>(device() % (ControlHandles::kEpochs - 1));
}

}  // namespace

ControlHandles::ControlHandles() : ControlHandles(RandomEpoch()) {}

ControlHandles::ControlHandles(uint32_t epoch)
    : m_epoch(epoch), m_next((static_cast<int64_t>(epoch) << kCountBits) + 1) {}

int64_t ControlHandles::Next() { return m_next++; }

// Expects a handle the caller did not find among its live controls. With epoch 5 and two numbers
// given out, counts 1 and 2 were given back, 0 and 3 never made.
ControlHandles::Unknown ControlHandles::WhyUnknown(int64_t handle) const {
  const int64_t epoch = EpochOf(handle);
  if (epoch == m_epoch) {
    return handle > (m_epoch << kCountBits) && handle < m_next ? Unknown::kGivenBack : Unknown::kNeverMade;
  }
  return handle > 0 && epoch >= 1 && epoch < kEpochs && (handle & 0xFFFFFFFFLL) != 0 ? Unknown::kHostEnded
                                                                                     : Unknown::kNeverMade;
}

}  // namespace kz4::webhost
