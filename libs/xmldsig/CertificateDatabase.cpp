/*
 * Opens an ODBC connection from a connection string plus user and password, and runs prepared
 * statements with one bound value on it. Open must succeed before Execute can work; Execute then
 * hands its statement handle to the caller's recordset, which gives access to the outcome. Both
 * leave their outcome in m_status, as a success text or an error dump. A failure in Open gives up
 * both handles, while a failure in Execute leaves the connection open for the next statement.
 */
#include "CertificateDatabase.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>

#include "OdbcErrorDump.h"
#include "SecretWiper.h"

namespace kz4::xmldsig {
namespace {

constexpr char kSuccess[] = "Success";

// Wraps a value in braces and doubles each closing one, so "a}b;c" becomes "{a}}b;c}" and its ";"
// cannot start a new attribute.
std::string Braced(std::string_view value) {
  std::string text = "{";
  for (const char c : value) {
    text += c;
    if (c == '}') {
      text += '}';
    }
  }
  return text + "}";
}

std::string UpperTrimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  std::string upper(text);
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return upper;
}

// Whether the connection string has an attribute of that name: "key=value" pairs separated by
// ";", where a value in braces may hold ";" and "}}" stands for "}".
bool NamesAttribute(std::string_view connection, std::string_view name) {
  size_t at = 0;
  while (at < connection.size()) {
    const size_t equals = connection.find('=', at);
    const size_t semicolon = connection.find(';', at);
    if (equals == std::string_view::npos) {
      return false;
    }
    // In "foo;UID=x" the ";" at 3 comes before the "=" at 7, so the scan restarts at 4 and does
    // not take "foo;UID" for a key.
    if (semicolon != std::string_view::npos && semicolon < equals) {
      at = semicolon + 1;  // a part without value
      continue;
    }
    // Only the key is upper-cased, so name must be passed in upper case.
    if (UpperTrimmed(connection.substr(at, equals - at)) == name) {
      return true;
    }
    size_t end = equals + 1;
    while (end < connection.size() && connection[end] == ' ') {
      ++end;
    }
    // Without this skip, "DRIVER={x;PWD=y}" would seem to have a PWD attribute. A brace that is
    // never closed runs to the end of the text, and the search then ends with false.
    if (end < connection.size() && connection[end] == '{') {
      for (++end; end < connection.size(); ++end) {
        if (connection[end] == '}') {
          if (end + 1 < connection.size() && connection[end + 1] == '}') {
            ++end;
          } else {
            break;
          }
        }
      }
    }
    end = connection.find(';', end);
    if (end == std::string_view::npos) {
      return false;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

CertificateDatabase::CertificateDatabase()
    : m_environment(SQL_NULL_HENV), m_connection(SQL_NULL_HDBC), m_status("NULL POINTER") {}

CertificateDatabase::~CertificateDatabase() { Release(); }

// The order matters: ODBC wants a connection disconnected before it is freed, and freed before its
// environment. Handles are set back to null, so a repeated call does nothing.
void CertificateDatabase::Release() {
  if (m_connection != SQL_NULL_HDBC) {
    SQLDisconnect(m_connection);
    SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    m_connection = SQL_NULL_HDBC;
  }
  if (m_environment != SQL_NULL_HENV) {
    SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
    m_environment = SQL_NULL_HENV;
  }
}

// Attributes already in the connection string win over the arguments. "DSN=certs" with user "me"
// and password "p;w" gives "DSN=certs;UID={me};PWD={p;w}".
std::string CertificateDatabase::ConnectionText(std::string_view connection,
                                                std::string_view user,
                                                std::string_view password) {
  std::string text(connection);
  const auto append = [&text](const char* key, std::string_view value) {
    if (!text.empty() && text.back() != ';') {
      text += ';';
    }
    text += key;
    text += '=';
    text += Braced(value);
  };
  if (!NamesAttribute(connection, "UID")) {
    append("UID", user);
  }
  if (!NamesAttribute(connection, "PWD")) {
    append("PWD", password);
  }
  return text;
}

bool CertificateDatabase::Failed(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN returned,
                                 const char* doing) {
  // The diagnostic has to be read before Release, because ODBC keeps it with the handle.
  m_status = ErrorDump(FirstDiagnostic(handleType, handle, returned, doing));
  Release();
  return false;
}

bool CertificateDatabase::Open(const char* user, const char* password, const char* connection) {
  // Comes before the argument check, so even a call with a missing argument closes the earlier
  // connection.
  Release();
  if (user == nullptr || password == nullptr || connection == nullptr) {
    m_status = ErrorDump(OwnDiagnostic(SQL_INVALID_HANDLE, "CertificateDatabase",
                                       "connection string, user or password missing"));
    return false;
  }
  SQLRETURN result = SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment);
  if (!SQL_SUCCEEDED(result)) {
    m_environment = SQL_NULL_HENV;
    return Failed(SQL_HANDLE_ENV, SQL_NULL_HANDLE, result, "no ODBC environment");
  }
  // ODBC demands the version before a connection handle can be allocated from the environment.
  result = SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION,
                         reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!SQL_SUCCEEDED(result)) {
    return Failed(SQL_HANDLE_ENV, m_environment, result, "ODBC version not set");
  }
  result = SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection);
  if (!SQL_SUCCEEDED(result)) {
    m_connection = SQL_NULL_HDBC;
    // With no connection handle to ask, the diagnostic is read from the parent environment.
    return Failed(SQL_HANDLE_ENV, m_environment, result, "no ODBC connection handle");
  }
  std::string text = ConnectionText(connection, user, password);
  const kz4::openssl::SecretWiper wiper(text);  // it holds the password
  // With NOPROMPT the driver shows no dialog, so incomplete details end in an error instead of
  // waiting for a user.
  result = SQLDriverConnect(m_connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                            SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(result)) {
    return Failed(SQL_HANDLE_DBC, m_connection, result, "connection failed");
  }
  m_status = kSuccess;
  return true;
}

// The value is bound as a parameter and never becomes part of the SQL text, so quotes in it need
// no escaping. The statement needs a single parameter marker to match.
bool CertificateDatabase::Execute(const char* statement, std::string_view value,
                                  CertificateRecordset& records) {
  records.Release();
  if (m_connection == SQL_NULL_HDBC || statement == nullptr) {
    m_status = ErrorDump(OwnDiagnostic(SQL_INVALID_HANDLE, "CertificateDatabase",
                                       "no connection or no statement"));
    return false;
  }
  SQLHSTMT handle = SQL_NULL_HSTMT;
  SQLRETURN result = SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &handle);
  if (!SQL_SUCCEEDED(result)) {
    m_status = ErrorDump(FirstDiagnostic(SQL_HANDLE_DBC, m_connection, result, "no statement"));
    return false;
  }
  // Reads the diagnostic first, since freeing the statement discards it.
  const auto fail = [&](SQLRETURN returned, const char* doing) {
    m_status = ErrorDump(FirstDiagnostic(SQL_HANDLE_STMT, handle, returned, doing));
    SQLFreeHandle(SQL_HANDLE_STMT, handle);
    return false;
  };
  std::string text(statement);
  result = SQLPrepare(handle, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
  if (!SQL_SUCCEEDED(result)) {
    return fail(result, "statement not prepared");
  }
  // SQLBindParameter stores only the addresses of the buffer and of length; they are read at
  // SQLExecute, so both must stay alive and unchanged until then.
  std::string parameter(value);
  SQLLEN length = static_cast<SQLLEN>(parameter.size());
  // An empty value still declares a column size of 1, while length stays 0 and keeps it an empty
  // string.
  result = SQLBindParameter(handle, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                            std::max<SQLULEN>(parameter.size(), 1), 0, parameter.data(), length,
                            &length);
  if (!SQL_SUCCEEDED(result)) {
    return fail(result, "parameter not bound");
  }
  result = SQLExecute(handle);
  // SQL_NO_DATA is what an update or delete that touches no rows returns, so it is not treated as
  // a failure.
  if (!SQL_SUCCEEDED(result) && result != SQL_NO_DATA) {
    return fail(result, "statement failed");
  }
  // From here on this method no longer frees the handle, whichever way Attach ends, so the fail
  // helper is not used.
  if (!records.Attach(handle)) {
    m_status = records.Status();
    return false;
  }
  m_status = kSuccess;
  return true;
}

}  // namespace kz4::xmldsig
