// How the trusted-list source of the verification settings maps to the qualified test and to
// the engine's certificate check.
#pragma once

// Sources: 0 the national trusted list, 1 the list of trusted lists, 2 (and any other value)
// the qualified CA certificates carried by the core library.
inline constexpr int kCarriedListMode = 2;
// The engine's lighter check mode, the second try for the trusted-list sources.
inline constexpr int kLighterCheckMode = 1;

struct TrustedListModes {
  int qualifiedMode;        // KZ4Certificate::JudgeQualified: 1 national, 2 list of lists, 0 carried
  int firstCheckMode;       // the engine's check mode of the first call
  bool retryInLighterMode;  // a failed first call is made again in the lighter mode
};

inline TrustedListModes ModesOfTrustedListSource(int source) {
  switch (source) {
    case 0:
      return {1, 3, true};
    case 1:
      return {2, 3, true};
    default:
      return {0, kLighterCheckMode, false};
  }
}
