// A window that hosts the embedded browser and wants its notifications. A browser whose parent
// is no SimpleBrowserParent tells nobody (and never cancels a navigation).
#pragma once

#include <cstdint>

struct SimpleBrowserNotification;

class SimpleBrowserParent {
 public:
  virtual ~SimpleBrowserParent() = default;
  // One notification from the browser with control id `id`. For a navigation about to start
  // a non-zero answer cancels it; other answers are ignored.
  virtual intptr_t OnBrowserNotify(uintptr_t id, const SimpleBrowserNotification& notification) = 0;
};
