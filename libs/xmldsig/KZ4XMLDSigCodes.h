// The codes of the XML-DSig library beyond those of the core and the XML document library.
#pragma once

#include <cstdint>

#include "KZ4ErrorCodes.h"
#include "KZ4XMLCodes.h"

inline constexpr uint32_t KZ4ER_DSIG_NO_REFERENCE = 0xA0040001;        // enveloping, no reference
inline constexpr uint32_t KZ4ER_DSIG_SIGNATURE_NOT_FOUND = 0xA0040002;  // or the verifier threw
inline constexpr uint32_t KZ4ER_DSIG_SIGNATURE_NOT_VALID = 0xA0040003;
inline constexpr uint32_t KZ4ER_DSIG_NOT_VALID_XML = 0xA0040004;       // signature document
inline constexpr uint32_t KZ4ER_DSIG_KEYNAME_NO_DATABASE = 0xA0040005;
inline constexpr uint32_t KZ4ER_DSIG_DATABASE_CONNECTION = 0xA0040006;
inline constexpr uint32_t KZ4ER_DSIG_DATABASE_QUERY = 0xA0040007;
inline constexpr uint32_t KZ4ER_DSIG_DATABASE_FIELD = 0xA0040008;
