// The print library's results: 0 printed; a negative number names what went wrong.
#pragma once

enum PrintResult : int {
  kPrinted = 0,
  kNoDocument = -1,          // no path, or the path names no readable regular file
  kKindNotPrinted = -2,      // an extension the library does not print
  kNoPrinter = -3,           // no default printer, or it takes no job
  kNoConverter = -4,         // a word-processor document and no converter on this machine
  kConversionFailed = -5,    // the converter or the rasteriser failed or ran out of time
  kCancelled = -6,           // the user stopped the job
  kPrintFailed = -7,         // the printer's output could not be written
  kDocumentTooLarge = -8,    // above the size limit for a document
  kInternalError = -9,       // anything else (caught at the entry)
};
