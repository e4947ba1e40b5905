/*
 * Reports which route the engine's steps took by comparing its running counters with a snapshot
 * made at construction. The constructor also sets the size from which a pass counts, and the
 * destructor sets it back to zero. An object must therefore be created before the measured work
 * and queried before it is destroyed.
 */
#include "EngineRoutes.h"

#include <cstdio>

namespace kz4bench {
namespace {

// "one-pass", "tree" or both, for the step's counts; empty when the step did not run.
std::string RouteName(uint64_t onePass, uint64_t tree) {
  if (onePass != 0 && tree != 0) {
    return "one-pass/tree";
  }
  return onePass != 0 ? "one-pass" : tree != 0 ? "tree" : "";
}

}  // namespace

EngineRoutes::EngineRoutes(size_t documentBytes)
    : m_start(kz4::xades::RoutesTaken()) {
  // For a text of 10 MB, passes count from 5 MB. The destructor restores zero and not the earlier
  // threshold, so objects with overlapping lifetimes on one thread would disturb each other's
  // counts.
  kz4::xades::CountPassesFrom(documentBytes / 2);
  m_passesStart = kz4::xades::WholeDocumentPasses();
}

EngineRoutes::~EngineRoutes() { kz4::xades::CountPassesFrom(0); }

std::string EngineRoutes::Describe(int operations) const {
  const kz4::xades::RouteCounts now = kz4::xades::RoutesTaken();
  std::string text;
  const auto add = [&text](const char* step, const std::string& route) {
    // A step that did not run is left out entirely, so a run that only verifies prints no "sign="
    // part.
    if (!route.empty()) {
      text.append(step).append("=").append(route).append(" ");
    }
  };
  add("load", RouteName(now.loadsStreamed - m_start.loadsStreamed,
                        now.loadsCurrent - m_start.loadsCurrent));
  add("sign", RouteName(now.signsStreamed - m_start.signsStreamed,
                        now.signsCurrent - m_start.signsCurrent));
  add("verify", RouteName(now.verifiesStreamed - m_start.verifiesStreamed,
                          now.verifiesCurrent - m_start.verifiesCurrent));
  char passes[32];
  std::snprintf(passes, sizeof passes, "passes=%g", PassesPer(operations));
  return text + passes;
}

double EngineRoutes::PassesPer(int operations) const {
  // Three passes over two operations give 1.5; a count of zero or less divides by one.
  return static_cast<double>(kz4::xades::WholeDocumentPasses() - m_passesStart) /
         (operations > 0 ? operations : 1);
}

double EngineRoutes::OnePassSignShare() const {
  const kz4::xades::RouteCounts now = kz4::xades::RoutesTaken();
  const uint64_t onePass = now.signsStreamed - m_start.signsStreamed;
  const uint64_t all = onePass + now.signsCurrent - m_start.signsCurrent;
  // Three one-pass signatures and one by the tree give 0.75. A result of 0.0 can also mean that
  // nothing was signed.
  return all == 0 ? 0.0 : static_cast<double>(onePass) / static_cast<double>(all);
}

}  // namespace kz4bench
