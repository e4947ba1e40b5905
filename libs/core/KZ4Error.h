// The last-error record that every failing library object keeps: a 32-bit code and an owned
// description text.
#pragma once

#include <cstdint>

#include "KZ4CoreExport.h"
#include "KZ4ErrorCodes.h"

class KZ4CORE_API KZ4Error {
 public:
  KZ4Error();
  ~KZ4Error();
  // Copies own their own description, so that no copy can release text another one uses.
  KZ4Error(const KZ4Error& other);
  KZ4Error& operator=(const KZ4Error& other);

  // Sets the code and replaces the description by a copy of the text (none for null).
  uint32_t SetLastError(uint32_t code, const char* text);
  // Replaces the description by the formatted text; the code stays. False for a null format.
  bool SetErrorDescription(const char* format, ...) __attribute__((format(printf, 2, 3)));

  uint32_t GetLastError() const;
  // Size query and copy of the description; the size counts the terminator. Results: 0 done,
  // 1 size reported, 0xFFFFFFFF no size pointer or nothing to copy.
  uint32_t GetLastErrorDescription(uint32_t* size, char* buffer) const;

  // "OK" for success, the empty text for every other code.
  static const char* GetErrorDescription(uint32_t code);
  // True for the named codes of the core library; size and buffer are not used.
  bool GetErrorDescription(uint32_t code, uint32_t* size, char* buffer) const;

 private:
  uint32_t m_code;
  char* m_description;
};
