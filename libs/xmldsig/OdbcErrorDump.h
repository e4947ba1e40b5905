// The error text the certificate database wrappers keep after a failed step, built from the
// first ODBC diagnostic record of the handle that failed:
//   "Error:\nCode = <native code, 8 hex digits>\nCode meaning = <SQLSTATE or unknown>\n"
//   "Source = <the [vendor][component] prefixes>\nDescription = <the message>"
// A failed field read adds "\n**For Field Name:<name>". The text names no connection string,
// so a password given for the connection never appears in it.
#pragma once

#include <sql.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kz4::xmldsig {

struct OdbcDiagnostic {
  uint32_t code = 0;        // the driver's native code, or the call's return value
  std::string meaning;      // "SQLSTATE <state>", or "Unknown error 0x<code>"
  std::string source;       // the bracketed prefixes of the message
  std::string description;  // the message after them
};

// The first diagnostic record of the handle; without one, the return value of the call and the
// text given as what was being done.
OdbcDiagnostic FirstDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN returned,
                               std::string_view doing);

// A failure of our own (no ODBC call to ask): the code is the return value given.
OdbcDiagnostic OwnDiagnostic(SQLRETURN returned, std::string_view source,
                             std::string_view description);

std::string ErrorDump(const OdbcDiagnostic& diagnostic);

// The dump of a failed field read: the dump and the field-name line.
std::string FieldErrorDump(const OdbcDiagnostic& diagnostic, std::string_view field);

}  // namespace kz4::xmldsig
