// A request to stop the print job under way, shared by the program and the print library it
// loads: the program's progress window asks, the library's long steps (the document converter)
// look and end early.
#pragma once

namespace kz4::print {

// Asks the job under way to stop.
void CancelPrinting();
// Clears the request before a new job starts.
void ResetPrintCancel();
bool PrintCancelled();

}  // namespace kz4::print
