/*
 * Owns one executed ODBC statement and reads text fields from its first row. Attach takes the
 * statement over and makes the one fetch; AtEnd, MoveFirst and ReadField then work from that state
 * and leave their result in the status text. Release frees the handle and returns the object to
 * its end state, both on destruction and before another statement is attached.
 */
#include "CertificateRecordset.h"

#include <sqlext.h>
#include <strings.h>

#include <array>
#include <cstring>

#include "OdbcErrorDump.h"

namespace kz4::xmldsig {
namespace {

constexpr char kSuccess[] = "Success";

}  // namespace

CertificateRecordset::CertificateRecordset()
    : m_statement(SQL_NULL_HSTMT), m_atEnd(true), m_status("NULL POINTER") {}

CertificateRecordset::~CertificateRecordset() { Release(); }

void CertificateRecordset::Release() {
  if (m_statement != SQL_NULL_HSTMT) {
    SQLFreeHandle(SQL_HANDLE_STMT, m_statement);
    m_statement = SQL_NULL_HSTMT;
  }
  m_atEnd = true;
}

bool CertificateRecordset::Attach(SQLHSTMT statement) {
  Release();
  const SQLRETURN fetched = SQLFetch(statement);
  // An empty result is no failure: the statement is kept, so AtEnd answers 1 and not kNoRecordset.
  if (fetched == SQL_NO_DATA) {
    m_atEnd = true;
  } else if (SQL_SUCCEEDED(fetched)) {
    m_atEnd = false;
  } else {
    // The diagnostic belongs to the statement, so it is read before the handle is freed. The
    // handle is used up on this path too, and the caller must not free it again.
    m_status = ErrorDump(FirstDiagnostic(SQL_HANDLE_STMT, statement, fetched, "fetch failed"));
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return false;
  }
  m_statement = statement;
  m_status = kSuccess;
  return true;
}

int16_t CertificateRecordset::AtEnd() {
  if (m_statement == SQL_NULL_HSTMT) {
    m_status = "Invalid Record";
    return kNoRecordset;
  }
  m_status = kSuccess;
  return m_atEnd ? 1 : 0;
}

int16_t CertificateRecordset::MoveFirst() {
  if (m_statement == SQL_NULL_HSTMT) {
    m_status = "Invalid Record";
    return kNoRecordset;
  }
  m_status = kSuccess;
  return 0;
}

bool CertificateRecordset::ReadField(const char* name, char* buffer, size_t size) {
  const std::string field = name != nullptr ? name : "";
  const auto fail = [&](const OdbcDiagnostic& diagnostic) {
    m_status = FieldErrorDump(diagnostic, field);
    return false;
  };
  // A size of 0 has to stop here, because the terminator is written at size - 1 below.
  if (buffer == nullptr || size == 0) {
    return fail(OwnDiagnostic(SQL_ERROR, "CertificateRecordset", "no buffer for the value"));
  }
  if (m_statement == SQL_NULL_HSTMT || m_atEnd) {
    return fail(OwnDiagnostic(SQL_NO_DATA, "CertificateRecordset", "no current record"));
  }
  SQLSMALLINT columns = 0;
  SQLRETURN result = SQLNumResultCols(m_statement, &columns);
  if (!SQL_SUCCEEDED(result)) {
    return fail(FirstDiagnostic(SQL_HANDLE_STMT, m_statement, result, "columns not read"));
  }
  SQLUSMALLINT column = 0;
  // ODBC numbers columns from 1, which leaves 0 free to mean "not found yet". The loop stops at
  // the first match, so of two columns with the same name the left one is read; a column whose
  // name cannot be fetched is passed over.
  for (SQLSMALLINT i = 1; i <= columns && column == 0; ++i) {
    std::array<SQLCHAR, 256> columnName{};
    SQLSMALLINT length = 0;
    result = SQLColAttribute(m_statement, static_cast<SQLUSMALLINT>(i), SQL_DESC_NAME,
                             columnName.data(), static_cast<SQLSMALLINT>(columnName.size()),
                             &length, nullptr);
    if (SQL_SUCCEEDED(result) &&
        strcasecmp(reinterpret_cast<const char*>(columnName.data()), field.c_str()) == 0) {
      column = static_cast<SQLUSMALLINT>(i);
    }
  }
  if (column == 0) {
    return fail(OwnDiagnostic(SQL_ERROR, "CertificateRecordset", "no field of that name"));
  }
  SQLLEN indicator = 0;
  std::memset(buffer, 0, size);
  result = SQLGetData(m_statement, column, SQL_C_CHAR, buffer, static_cast<SQLLEN>(size),
                      &indicator);
  // A cut value comes back as success with information, which passes this test: 12000 characters
  // into a buffer of 10000 leave the first 9999 and the terminator.
  if (!SQL_SUCCEEDED(result)) {
    return fail(FirstDiagnostic(SQL_HANDLE_STMT, m_statement, result, "field not read"));
  }
  // A NULL field also counts as a successful call; only the indicator tells it from an empty text.
  if (indicator == SQL_NULL_DATA) {
    return fail(OwnDiagnostic(SQL_ERROR, "CertificateRecordset", "the field is NULL"));
  }
  // A longer value was cut by the driver and terminated within the buffer.
  buffer[size - 1] = '\0';
  m_status = kSuccess;
  return true;
}

}  // namespace kz4::xmldsig
