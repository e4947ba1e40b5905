// The rows a certificate-database query produced, read forward only: the statement is run by
// CertificateDatabase::Execute, which leaves the record set on its first row (or at its end when
// there is none), as a freshly opened record set stands. The status text says how the last step
// went: "NULL POINTER" before any query, "Success", "Invalid Record" or the error dump.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "KZ4XMLDSigExport.h"

namespace kz4::xmldsig {

class KZ4XMLDSIG_API CertificateRecordset {
 public:
  static constexpr int16_t kNoRecordset = -1;
  static constexpr int16_t kFailure = -2;

  CertificateRecordset();
  ~CertificateRecordset();
  CertificateRecordset(const CertificateRecordset&) = delete;
  CertificateRecordset& operator=(const CertificateRecordset&) = delete;

  // 0 on a row, 1 past the last row, kNoRecordset without a query.
  int16_t AtEnd();
  // Back to the first row: 0, or kNoRecordset / kFailure. Rows are read forward only, and the
  // first row is the only one this record set ever stands on, so nothing has to move.
  int16_t MoveFirst();
  // The named field (any letter case) of the current row as text, cut to size - 1 characters
  // and terminated. False, with the dump and the field-name line, when there is no such field,
  // no current row or the value is NULL.
  bool ReadField(const char* name, char* buffer, size_t size);

  const std::string& Status() const { return m_status; }

  // Takes the executed statement and moves onto its first row. False (the dump in the status)
  // when the fetch failed; the statement is then released.
  bool Attach(SQLHSTMT statement);
  void Release();

 private:
  SQLHSTMT m_statement;
  bool m_atEnd;
  std::string m_status;
};

}  // namespace kz4::xmldsig
