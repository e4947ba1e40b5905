// The values of the CAPICOM certificate find-type enumeration that our selection members are
// called with. They keep the CAPICOM numbers because callers pass them as plain integers.
#pragma once

namespace kz4::win {

enum CAPICOM_CERTIFICATE_FIND_TYPE {
  CAPICOM_CERTIFICATE_FIND_SHA1_HASH = 0,
  CAPICOM_CERTIFICATE_FIND_KEY_USAGE = 12,
};

}  // namespace kz4::win
