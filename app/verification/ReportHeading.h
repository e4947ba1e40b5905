// What heads the details report of a run, in the screen's language: its title, the verification
// date and the signature file, so that a kept or printed report says what it is about; and the
// name the report's PDF is offered under.
#pragma once

#include <string>

#include "VerifyResult.h"

class RunVerdict;

// HTML rows above the report's table; values escaped.
std::u16string ReportHeadingHtml(const VerifyResult& result);

// With several signatures in the report, each judged at its own time: the line that heads one
// signature's part with the time it was judged at (empty without one); values escaped.
std::u16string SignatureTimeHtml(const VerifyResult& result);

// The run's overall verdict, its lines under one another, green when every signature is valid and
// red otherwise; values escaped.
std::u16string ReportVerdictHtml(const RunVerdict& verdict);

// Beside the signature file, its name without ".xades" and the report's title; the title alone
// when the run named no file.
std::u16string ProposedReportPdfName(const VerifyResult& result);
