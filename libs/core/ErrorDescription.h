// The description of a last-error record as a text, for code that passes it on inside another.
#pragma once

#include <string>

#include "KZ4CoreExport.h"

class KZ4Error;

// The record's description; empty when it has none.
KZ4CORE_API std::string DescriptionOf(const KZ4Error& record);
