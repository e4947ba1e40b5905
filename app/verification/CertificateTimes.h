// A certificate's validity read as calendar times, and the moment texts the validation-data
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

// The calendar time (UTC) as the pages show a moment: "yyyy-mm-dd HH:mm:ss UTC-05:00" on the
// computer's clock (MomentText).
std::u16string DateText(const std::tm& time);
