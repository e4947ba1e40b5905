// Certificate and revocation-list times as the suite shows them.
#pragma once

#include <openssl/asn1.h>

#include <string>

namespace kz4::certstore {

// "%.4d-%.2d-%.2d %.2d:%.2d:%.2d" of the time in UTC; empty for a null or unreadable time.
std::string UtcTimeText(const ASN1_TIME* time);

}  // namespace kz4::certstore
