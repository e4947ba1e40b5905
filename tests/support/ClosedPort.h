// A port of 127.0.0.1 that nothing listens on, for tests of a peer that does not answer.
#pragma once

namespace kz4test {

// A port bound once by us, then released; 0 when none could be bound.
int ClosedPort();

}  // namespace kz4test
