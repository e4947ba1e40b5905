// One connection to the certificate database over ODBC: the caller's connection string, with the
// user name and password added (UID and PWD, in braces) unless the string names them itself.
// Statements are prepared with parameter markers and take their values bound, never spliced
// into the text. The status text says how the last step went: "NULL POINTER" before any,
// "Success", or the error dump of OdbcErrorDump.h.
#pragma once

#include <sql.h>

#include <string>
#include <string_view>

#include "CertificateRecordset.h"
#include "KZ4XMLDSigExport.h"

namespace kz4::xmldsig {

class KZ4XMLDSIG_API CertificateDatabase {
 public:
  CertificateDatabase();
  ~CertificateDatabase();
  CertificateDatabase(const CertificateDatabase&) = delete;
  CertificateDatabase& operator=(const CertificateDatabase&) = delete;

  // Releases any connection held, then connects (no prompt). Any null argument fails.
  bool Open(const char* user, const char* password, const char* connection);
  // Prepares the statement (one parameter marker), binds the value as text, runs it and hands
  // the rows to records, standing on the first one.
  bool Execute(const char* statement, std::string_view value, CertificateRecordset& records);
  void Release();

  const std::string& Status() const { return m_status; }

  // The connection string handed to the driver manager: the caller's, then ";UID={user}" and
  // ";PWD={password}" unless it already has a UID or PWD attribute ("}" doubled inside braces).
  static std::string ConnectionText(std::string_view connection, std::string_view user,
                                    std::string_view password);

 private:
  bool Failed(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN returned, const char* doing);

  SQLHENV m_environment;
  SQLHDBC m_connection;
  std::string m_status;
};

}  // namespace kz4::xmldsig
