// The input of a time-stamp stage: the server and its credentials. A page keeps one as a member
// and fills it just before it starts the stage.
#pragma once

#include <cstdint>
#include <string>

struct TsaEntry {
  std::u16string m_strAddress;
  // Empty login or password: the request carries no authorisation. Never logged.
  std::u16string m_strLogin;
  std::u16string m_strPassword;
  uint8_t m_nMode = 0;  // 0 signature time stamp (XAdES-T), 1 archive time stamp (XAdES-A)
};
