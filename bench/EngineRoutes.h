// The routes the engine's documents took during a measured run, and how many whole-document
// passes (DOM parses and SAX passes) it made, from the engine's per-thread counts: the report
// prints them next to each figure, so that a change sending documents back to the tree route
// shows there and not only as a slower time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "document/StreamingRoute.h"

namespace kz4bench {

class EngineRoutes {
 public:
  // Starts counting; only passes over texts of at least documentBytes / 2 bytes count, so that
  // the parses of small pieces (certificates, the signature's own tree) stay out.
  explicit EngineRoutes(size_t documentBytes);
  ~EngineRoutes();
  EngineRoutes(const EngineRoutes&) = delete;
  EngineRoutes& operator=(const EngineRoutes&) = delete;

  // Per operation (the counts since the start divided by operations), e.g.
  // "load=one-pass sign=one-pass passes=1"; a step whose operations took both routes names
  // both ("sign=one-pass/tree").
  std::string Describe(int operations) const;
  // Whole-document passes since the start, per operation.
  double PassesPer(int operations) const;
  // The share of enveloped signatures since the start that took the one-pass route (0 to 1).
  double OnePassSignShare() const;

 private:
  kz4::xades::RouteCounts m_start;
  uint64_t m_passesStart = 0;
};

}  // namespace kz4bench
