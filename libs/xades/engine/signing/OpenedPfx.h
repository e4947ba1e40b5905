// A PFX opened once with its password: the outcome of the opening and, when it opened, the
// certificate that belongs to the key and the key. A choice of PFX is opened when it is made, so
// that a wrong password is told at once, and the signature it serves takes its key from here
// instead of opening the file again.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "PfxImport.h"

struct OpenedPfx {
  kz4::certstore::PfxResult result = kz4::certstore::PfxResult::Malformed;
  kz4::certstore::PfxContents contents;  // filled only when result is Ok

  // Opens the bytes; the password is wiped before this returns, whatever the outcome.
  static std::shared_ptr<OpenedPfx> Open(std::span<const uint8_t> pfx, std::string& password);
};
