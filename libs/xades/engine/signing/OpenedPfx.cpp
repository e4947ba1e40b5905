/*
 * Reads a PFX once and shares its outcome and contents through one pointer.
 */
#include "OpenedPfx.h"

std::shared_ptr<OpenedPfx> OpenedPfx::Open(std::span<const uint8_t> pfx, std::string& password) {
  auto opened = std::make_shared<OpenedPfx>();
  opened->result = kz4::certstore::PfxImport::Read(pfx, password, &opened->contents);
  return opened;
}
