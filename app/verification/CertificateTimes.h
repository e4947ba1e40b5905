// A certificate's validity read as calendar times, and the date texts the validation-data
// screens show.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "status/CarriedValueFacts.h"

// The validity read by the library (none when the bytes are no DER certificate).
using kz4::xades::status::CertificateValidity;
using kz4::xades::status::ReadCertificateValidity;

// "YYYY-MM-DD".
std::u16string DateText(const std::tm& time);
// "Y-MM-DD h:mm:ss" (year and hour without leading zeros).
std::u16string DateTimeText(const std::tm& time);
