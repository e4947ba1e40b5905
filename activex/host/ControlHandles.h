// The numbers by which pages name their controls. A host numbers them upwards from an epoch of
// its own, random and held in the numbers' high bits, so that no number is used twice: not by
// this host once its control was given back, and not by the next host the browser starts after
// this one ended (the extension's background restarted, or the host was ended), whose numbers
// would otherwise start again at 1 and name controls of other pages. A page still holding a
// control of an ended host is so told why it is not served.
#pragma once

#include <cstdint>

namespace kz4::webhost {

class ControlHandles {
 public:
  // Why a number names no live control of this host.
  enum class Unknown {
    kGivenBack,  // this host made it and gave it back
    kHostEnded,  // another host made it: that host has ended
    kNeverMade,  // no host made it
  };

  // An epoch drawn at random.
  ControlHandles();
  // Numbers from the given epoch (1 to kEpochs - 1); for tests that need two hosts' numbers.
  explicit ControlHandles(uint32_t epoch);

  // The next number, never given before by any host.
  int64_t Next();
  Unknown WhyUnknown(int64_t handle) const;

  // Epochs fill 20 bits above a 32-bit count: every number stays an integer a page's script
  // holds exactly (below 2^53).
  static constexpr uint32_t kEpochs = 1u << 20;

 private:
  int64_t m_epoch;
  int64_t m_next;
};

}  // namespace kz4::webhost
