/*
 * Turns a failed ODBC step into text in two stages: a diagnostic struct is filled first, then
 * formatted. The driver's own record is preferred; with no handle or no record, the call's return
 * value and the caller's words fill the same fields, so the formatting works alike for both.
 */
#include "OdbcErrorDump.h"

#include <sqlext.h>

#include <array>
#include <cstdio>

namespace kz4::xmldsig {
namespace {

std::string UnknownMeaning(uint32_t code) {
  char text[32];
  std::snprintf(text, sizeof(text), "Unknown error 0x%0X", code);
  return text;
}

}  // namespace

OdbcDiagnostic FirstDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN returned,
                               std::string_view doing) {
  std::array<SQLCHAR, 6> state{};
  SQLINTEGER native = 0;
  std::array<SQLCHAR, 1024> message{};
  SQLSMALLINT length = 0;
  // SQL_NO_DATA is not a success, so a handle without a record also takes the fallback. A message
  // cut to fit the buffer returns SQL_SUCCESS_WITH_INFO and is kept, shortened.
  if (handle == SQL_NULL_HANDLE ||
      !SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, 1, state.data(), &native, message.data(),
                                   static_cast<SQLSMALLINT>(message.size()), &length))) {
    return OwnDiagnostic(returned, "ODBC", doing);
  }
  OdbcDiagnostic diagnostic;
  diagnostic.code = static_cast<uint32_t>(native);
  diagnostic.meaning = "SQLSTATE " + std::string(reinterpret_cast<const char*>(state.data()));
  std::string text(reinterpret_cast<const char*>(message.data()));
  // "[unixODBC][Driver Manager]Data source name not found..." : the prefixes name the source.
  size_t end = 0;
  // For the message above, end moves from 0 to 10 to 26, where the description begins. A bracket
  // that is never closed stays in the description.
  while (end < text.size() && text[end] == '[') {
    const size_t close = text.find(']', end);
    if (close == std::string::npos) {
      break;
    }
    end = close + 1;
  }
  diagnostic.source = end == 0 ? "ODBC" : text.substr(0, end);
  diagnostic.description = text.substr(end);
  return diagnostic;
}

OdbcDiagnostic OwnDiagnostic(SQLRETURN returned, std::string_view source,
                             std::string_view description) {
  OdbcDiagnostic diagnostic;
  // The sign is kept through 32 bits: SQL_ERROR, -1, becomes 0xFFFFFFFF and is dumped as ffffffff.
  diagnostic.code = static_cast<uint32_t>(static_cast<int32_t>(returned));
  diagnostic.meaning = UnknownMeaning(diagnostic.code);
  diagnostic.source = source;
  diagnostic.description = description;
  return diagnostic;
}

std::string ErrorDump(const OdbcDiagnostic& diagnostic) {
  char code[16];
  std::snprintf(code, sizeof(code), "%08x", diagnostic.code);
  return "Error:\nCode = " + std::string(code) + "\nCode meaning = " + diagnostic.meaning +
         "\nSource = " + diagnostic.source + "\nDescription = " + diagnostic.description;
}

std::string FieldErrorDump(const OdbcDiagnostic& diagnostic, std::string_view field) {
  return ErrorDump(diagnostic) + "\n**For Field Name:" + std::string(field);
}

}  // namespace kz4::xmldsig
