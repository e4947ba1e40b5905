// Forces the engine's current route for the life of the object, so that a test runs the same
// object code through both routes; the texts decide again afterwards.
#pragma once

#include "document/StreamingRoute.h"

class CurrentRouteForced {
 public:
  CurrentRouteForced() { kz4::xades::ForceCurrentRoute(true); }
  ~CurrentRouteForced() { kz4::xades::ForceCurrentRoute(false); }
  CurrentRouteForced(const CurrentRouteForced&) = delete;
  CurrentRouteForced& operator=(const CurrentRouteForced&) = delete;
};
