// The guard at the exported boundary: an exception that escapes the body of an exported member
// becomes that member's failure, recorded in the object's error record, so that no exception
// crosses a library boundary. Used as a function-try-block:
//
//   bool KZ4Thing::Member(...) try {
//     ...body...
//   } catch (...) {
//     return kz4::edge::Escaped(m_error, "KZ4Thing::Member", false);
//   }
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "KZ4Error.h"
#include "KZ4ErrorCodes.h"

namespace kz4::edge {

// What an exception that reached the boundary was.
enum class EscapeKind {
  kOutOfMemory,  // std::bad_alloc: memory ran out
  kInternal,     // anything else
};

// The kind of the exception in flight; only inside a catch block.
inline EscapeKind ClassifyEscape() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return EscapeKind::kOutOfMemory;
  } catch (...) {
    return EscapeKind::kInternal;
  }
}

// The description recorded for an escape from member.
inline std::string EscapeText(const char* member, EscapeKind kind) {
  std::string text = member;
  text += kind == EscapeKind::kOutOfMemory ? " - Unable to allocate memory" : " - Internal error";
  return text;
}

// Records the exception in flight as member's failure (the internal-error code and a text naming
// the member and the kind) and answers failure, the member's failure value. Only inside a catch
// block. When even the text cannot be made, the code is recorded without one.
template <typename Result>
Result Escaped(KZ4Error& error, const char* member, Result failure) noexcept {
  const EscapeKind kind = ClassifyEscape();
  try {
    error.SetLastError(KZ4ER_INTERNAL_ERROR, EscapeText(member, kind).c_str());
  } catch (...) {
    error.SetLastError(KZ4ER_INTERNAL_ERROR, nullptr);  // copies no text: cannot throw
  }
  return failure;
}

// The same for a class that keeps its outcome as a public code and text pair. When the text
// cannot be made, the code is recorded with an empty text.
template <typename Result>
Result Escaped(uint32_t& code, std::string& text, const char* member, Result failure) noexcept {
  const EscapeKind kind = ClassifyEscape();
  code = KZ4ER_INTERNAL_ERROR;
  try {
    text = EscapeText(member, kind);
  } catch (...) {
    text.clear();  // releases nothing it needs: cannot throw
  }
  return failure;
}

// The same for a member of a class that keeps no error record: the escape is dropped and the
// member answers failure, its failure value. Only inside a catch block.
template <typename Result>
Result Escaped(const char* /*member*/, Result failure) noexcept {
  return failure;
}

// The same for a member that answers nothing: the escape is dropped. Only inside a catch block.
inline void Escaped(const char* /*member*/) noexcept {}

}  // namespace kz4::edge
