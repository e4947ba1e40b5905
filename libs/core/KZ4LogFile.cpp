/*
 * Writes log lines and certificate, revocation list and store dumps to a C stream that the object
 * owns. The name and the stream are set up together and released together in Close; a null stream
 * means that the log is off, and callers of Write check for that first. All output passes through
 * Write, which flushes after every call. Exceptions raised while a file is being set by name or an
 * entry is written are stopped at the public methods, so that logging does not disturb the caller.
 */
#include "KZ4LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>

#include "Base64.h"
#include "BoundaryGuard.h"
#include "CertContext.h"
#include "CertStore.h"
#include "CrlContext.h"
#include "FileTime.h"
#include "Format.h"
#include "HandedFile.h"
#include "HeapText.h"
#include "NameStrings.h"
#include "TextMode.h"

namespace {

constexpr char kDumpEnd[] = "------------------------\n";

// A file the program handed over under this name (opened and checked by it, and emptied) is
// written through that descriptor; any other name is opened (and emptied) as it is given.
std::FILE* OpenLogFile(const char* fileName) {
  const int handed = kz4::files::HandedFile::Take(fileName);
  if (handed < 0) {
    return std::fopen(fileName, "w");
  }
  // fdopen does not truncate in mode "w", which is why the file has to be emptied before it is
  // handed over.
  std::FILE* file = ::fdopen(handed, "w");
  // The stream takes over the descriptor only when fdopen succeeds; otherwise it must be closed
  // here or it would leak.
  if (file == nullptr) {
    ::close(handed);
  }
  return file;
}

}  // namespace

KZ4LogFile::KZ4LogFile() : m_name(nullptr), m_file(nullptr) {}

// If the file cannot be opened, the stream stays null and the log is simply off; IsOn tells the
// caller.
KZ4LogFile::KZ4LogFile(const char* fileName) : m_name(nullptr), m_file(nullptr) {
  if (fileName != nullptr) {
    m_name = kz4::core::DuplicateText(fileName);
    m_file = OpenLogFile(fileName);
  }
}

KZ4LogFile::~KZ4LogFile() { Close(); }

// Both members start as null because CopyFrom releases nothing and leaves the stream untouched
// when the other log is off or duplication fails.
KZ4LogFile::KZ4LogFile(const KZ4LogFile& other) : m_name(nullptr), m_file(nullptr) {
  CopyFrom(other);
}

KZ4LogFile& KZ4LogFile::operator=(const KZ4LogFile& other) {
  // On self-assignment, Close would release the very name and stream that are to be copied.
  if (this != &other) {
    Close();
    CopyFrom(other);
  }
  return *this;
}

void KZ4LogFile::CopyFrom(const KZ4LogFile& other) {
  m_name = kz4::core::DuplicateText(other.m_name);
  if (other.m_file != nullptr) {
    // Text still buffered in the other stream must reach the file before the copy writes, or the
    // lines would appear out of order.
    std::fflush(other.m_file);
    // The duplicate shares the file offset, so lines of both copies follow one another.
    const int fd = ::fcntl(::fileno(other.m_file), F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) {
      // Opening the duplicate with "w" does not truncate, so the lines already logged remain.
      m_file = ::fdopen(fd, "w");
      if (m_file == nullptr) {
        ::close(fd);
      }
    }
  }
}

// Resetting both members makes a second call harmless, for example when the destructor runs after
// the log was switched off.
void KZ4LogFile::Close() {
  delete[] m_name;
  m_name = nullptr;
  if (m_file != nullptr) {
    std::fclose(m_file);
    m_file = nullptr;
  }
}

void KZ4LogFile::SetLogFileName(const char* fileName) try {
  // The old log ends first in every case, so a new name that cannot be opened leaves the log off
  // rather than writing on to the old file.
  Close();
  if (fileName == nullptr || *fileName == '\0') {
    return;
  }
  m_name = kz4::core::DuplicateText(fileName);
  m_file = OpenLogFile(fileName);
} catch (...) {
  kz4::edge::Escaped("KZ4LogFile::SetLogFileName");
}

// The stream must not be null here. Flushing each time keeps the text written so far in the file
// even if the program ends abruptly.
void KZ4LogFile::Write(const char* text) {
  kz4::files::WriteTextMode(m_file, text);
  std::fflush(m_file);
}

void KZ4LogFile::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(format, args);
  va_end(args);
}

void KZ4LogFile::LogV(const char* format, va_list args) try {
  if (m_file == nullptr || format == nullptr) {
    return;
  }
  std::string text;
  // A text that cannot be formatted drops the whole entry, so no line with a stamp alone appears.
  if (!kz4::text::FormatV(text, format, args)) {
    return;
  }
  std::string line;
  // Running out of memory while the line is put together is handled apart from other failures: a
  // fixed text, which needs no assembled line, marks the gap in the log.
  try {
    const kz4::win::SystemTime now = kz4::win::CurrentLocalTime();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d:%03d \t", now.year, now.month,
                  now.day, now.hour, now.minute, now.second, now.milliseconds);
    line = stamp + text + "\n";
  } catch (const std::bad_alloc&) {
    Write("Error writing log file - memory error!!!");
    return;
  }
  Write(line.c_str());
} catch (...) {
  kz4::edge::Escaped("KZ4LogFile::LogV");
}

// The opening and closing lines are written even for a null certificate, so the log shows that a
// dump was requested. The display name follows the base64 text and is left out when empty.
void KZ4LogFile::DumpCryptoObject(const kz4::certstore::CertContext* cert) try {
  if (m_file == nullptr) {
    return;
  }
  Write("Begining base64 certificate dump\n");
  if (cert != nullptr) {
    Write(kz4::base64::Encode(cert->Der()).c_str());
    const std::string name = kz4::certstore::SimpleDisplayName(*cert);
    if (!name.empty()) {
      Write(("Cert: " + name + "\n").c_str());
    }
  }
  Write(kDumpEnd);
} catch (...) {
  kz4::edge::Escaped("KZ4LogFile::DumpCryptoObject");
}

// Uses the same frame as the certificate dump, but a revocation list gets no name line.
void KZ4LogFile::DumpCryptoObject(const kz4::certstore::CrlContext* crl) try {
  if (m_file == nullptr) {
    return;
  }
  Write("Begining base64 crl dump\n");
  if (crl != nullptr) {
    Write(kz4::base64::Encode(crl->Der()).c_str());
  }
  Write(kDumpEnd);
} catch (...) {
  kz4::edge::Escaped("KZ4LogFile::DumpCryptoObject");
}

void KZ4LogFile::DumpStore(const kz4::certstore::CertStore* store, const char* storeName) try {
  if (m_file == nullptr) {
    return;
  }
  // A null store name is replaced by the empty text, because appending a null pointer to a
  // std::string is undefined.
  Write(
      (std::string("Begin store dump ") + (storeName != nullptr ? storeName : "") + "\n").c_str());
  if (store != nullptr) {
    for (const kz4::certstore::CertContextPtr& cert : store->Certificates()) {
      const std::string name = kz4::certstore::SimpleDisplayName(*cert);
      // Only names are listed, and certificates without one are skipped, so the list can be
      // shorter than the store.
      if (!name.empty()) {
        Write(("Cert: " + name + "\n").c_str());
      }
    }
  }
  Write("\nEnd store dump \n");
} catch (...) {
  kz4::edge::Escaped("KZ4LogFile::DumpStore");
}
