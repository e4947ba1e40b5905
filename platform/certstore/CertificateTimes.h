// Certificate and revocation-list times as the suite shows and judges them.
#pragma once

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <ctime>
#include <string>

namespace kz4::certstore {

enum class TimeValidity { NotYetValid, Valid, Expired };

// The certificate's validity period against the time, both ends included: the one judgement of a
// certificate's dates that the verification and the walk to a trusted root share.
TimeValidity ValidityAt(const X509* certificate, std::time_t time);

// "%.4d-%.2d-%.2d %.2d:%.2d:%.2d" of the time in UTC; empty for a null or unreadable time.
std::string UtcTimeText(const ASN1_TIME* time);

}  // namespace kz4::certstore
