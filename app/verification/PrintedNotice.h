// What the verification page and its report window say once a print is done: where it went
// (the second line of printing's failure text) under printing's caption.
#pragma once

#include <string>

class QWidget;

// Tells, in an information box owned by `owner`, that the document went to `printer`.
void SayPrintedTo(const std::u16string& printer, QWidget* owner);

// The box's text and caption, for the callers' tests.
std::u16string PrintedToText(const std::u16string& printer);
std::u16string PrintingCaption();
