// The signature policy of a signing job: the policy form Sign::SignEx receives and its texts.
#pragma once

#include <cstdint>
#include <string>

struct EpesPolicy {
  // Mode 0, empty texts.
  EpesPolicy() = default;
  // Choice 1 gives mode 4 (implied policy), 2 mode 2 (explicit policy), any other mode 0; the
  // texts are kept whatever the choice.
  EpesPolicy(int choice, std::u16string oid, std::u16string url, std::u16string description);

  int32_t m_nMode = 0;  // 4 implied policy, 2 explicit policy, 0 no policy
  std::u16string m_strOid;
  std::u16string m_strUrl;
  std::u16string m_strDescription;
};
