// What a signature's own validation data told of the certificate the analysis object judged last
// from them: the value that settled its status (a revocation with its time), or the CRLs of its
// issuer whose time had ended before the verification time.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <vector>

struct CarriedRevocationFinding {
  enum class Source { None, Crl, Ocsp };
  Source source = Source::None;
  // Position of the settling value in the analysis object's Crls() or Ocsps().
  size_t value = 0;
  // An OCSP answer's revocation time, also when it came after the verification time.
  std::optional<std::time_t> revokedAt;
  // Positions in Crls() of the issuer's lists that ended before the verification time.
  std::vector<size_t> endedCrls;
  // Nothing settled it: an answer of its issuer says "unknown"; an answer is signed by a
  // certificate of its issuer that may not sign OCSP answers.
  bool answerUnknown = false;
  bool answerSignerNotAllowed = false;
};
