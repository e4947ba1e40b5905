// An optional library log: one time-stamped line per call, flushed at once, CR LF line ends.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "KZ4CoreExport.h"

namespace kz4::certstore {
class CertContext;
class CrlContext;
class CertStore;
}  // namespace kz4::certstore

class KZ4CORE_API KZ4LogFile {
 public:
  KZ4LogFile();
  // Opens (truncating) the named file; a null name leaves the log off.
  explicit KZ4LogFile(const char* fileName);
  ~KZ4LogFile();
  // A copy writes to the same file through a stream of its own, so each one closes only its own.
  KZ4LogFile(const KZ4LogFile& other);
  KZ4LogFile& operator=(const KZ4LogFile& other);

  // Ends the current log, then opens the named file (truncating it); null or empty: log off.
  // A file the program handed over under the name (HandedFile.h) is written through the
  // descriptor handed, never opened by the name again.
  void SetLogFileName(const char* fileName);
  // Appends "YYYY/MM/DD hh:mm:ss:mmm \t<text>" and a line end, in local time.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The same with the arguments already gathered, for objects that log through a borrowed log.
  void LogV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

  void DumpCryptoObject(const kz4::certstore::CertContext* cert);
  void DumpCryptoObject(const kz4::certstore::CrlContext* crl);
  void DumpStore(const kz4::certstore::CertStore* store, const char* storeName);

  bool IsOn() const { return m_file != nullptr; }

 private:
  void Close();
  void CopyFrom(const KZ4LogFile& other);
  void Write(const char* text);

  char* m_name;
  std::FILE* m_file;
};
