// The box in which a signing or extension page tells what it found in the validation data it
// embedded or is about to archive.
#pragma once

#include "ValidationDataCheck.h"

class QWidget;

// Tells the report in a box the page owns: why nothing is kept (error icon), the question whether
// to keep incomplete data (Yes and No, warning icon), or the certificates revoked after the
// signature's time (information; no box when there are none). Whether the data go on to be
// written.
bool TellValidationDataReport(const ValidationDataReport& report, QWidget* owner);
