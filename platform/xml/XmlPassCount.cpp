#include "XmlPassCount.h"

namespace kz4::xml {

namespace {

// Per thread: the tests run the operation they measure on their own thread.
thread_local uint64_t t_passes = 0;
thread_local size_t t_minimumBytes = 0;

}  // namespace

void CountPass(size_t bytes) {
  if (bytes >= t_minimumBytes) {
    ++t_passes;
  }
}

uint64_t PassesCounted() { return t_passes; }

void CountPassesFrom(size_t bytes) { t_minimumBytes = bytes; }

}  // namespace kz4::xml
