// Result codes of the XML document family (0xA003xxxx); the general codes are in KZ4ErrorCodes.h.
#pragma once

#include <cstdint>

#include "KZ4ErrorCodes.h"

inline constexpr uint32_t KZ4ER_XML_NOT_WELL_FORMED = 0xA0030001;         // cannot be parsed
inline constexpr uint32_t KZ4ER_XML_NOT_CREATED = 0xA0030002;             // signature node document
inline constexpr uint32_t KZ4ER_XML_NO_DOCUMENT = 0xA0030003;             // no XML document set yet
inline constexpr uint32_t KZ4ER_XML_NO_SIGNATURE_DOCUMENT = 0xA0030004;   // none set yet
inline constexpr uint32_t KZ4ER_XML_PROTOCOL_NOT_SUPPORTED = 0xA0030005;  // address scheme

namespace kz4::xml {

inline constexpr kz4::core::ResultCode kResultCodes[] = {
    {KZ4ER_XML_NOT_WELL_FORMED, "KZ4ER_XML_NOT_WELL_FORMED", "", false, ""},
    {KZ4ER_XML_NOT_CREATED, "KZ4ER_XML_NOT_CREATED", "", false, ""},
    {KZ4ER_XML_NO_DOCUMENT, "KZ4ER_XML_NO_DOCUMENT", "", false, ""},
    {KZ4ER_XML_NO_SIGNATURE_DOCUMENT, "KZ4ER_XML_NO_SIGNATURE_DOCUMENT", "", false, ""},
    {KZ4ER_XML_PROTOCOL_NOT_SUPPORTED, "KZ4ER_XML_PROTOCOL_NOT_SUPPORTED", "", false, ""},
};

}  // namespace kz4::xml
