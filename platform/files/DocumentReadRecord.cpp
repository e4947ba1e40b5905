#include "DocumentReadRecord.h"

#include <mutex>

namespace kz4::files {
namespace {

std::mutex g_mutex;
DocumentReadRecord::Note g_note;

}  // namespace

DocumentReadRecord::DocumentReadRecord(Note note) {
  std::lock_guard lock(g_mutex);
  g_note = std::move(note);
}

DocumentReadRecord::~DocumentReadRecord() {
  std::lock_guard lock(g_mutex);
  g_note = nullptr;
}

bool DocumentReadRecord::Active() {
  std::lock_guard lock(g_mutex);
  return static_cast<bool>(g_note);
}

void DocumentReadRecord::Read(std::string_view source, const unsigned char* bytes, size_t size) {
  std::lock_guard lock(g_mutex);
  if (g_note) {
    g_note(source, bytes, size);
  }
}

}  // namespace kz4::files
