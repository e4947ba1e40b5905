// A long table of cases run as several ctest entries, so that no entry comes near a time limit on
// a slow or busy machine: the test is a TEST_P instantiated over ::testing::Range<size_t>(0,
// shards), and each instance takes the rows whose position falls to it. Together the instances
// run every row once.
#pragma once

#include <cstddef>

namespace kz4test {

// Whether the row at this position of the table is run by the shard of this index.
inline bool RowFallsToShard(size_t row, size_t shard, size_t shards) {
  return row % shards == shard;
}

}  // namespace kz4test
