// A file a program opened and checked itself, handed by its name to a library that takes only a
// name (the engine's log): while the hand-over lives, the library asks for the name and writes to
// the very file that was checked, never to the name opened again, which someone who may write
// the folder could have changed in between. Hand-overs are process-wide, as the library runs in
// the same process; a name is handed once at a time.
#pragma once

#include <string>

namespace kz4::files {

class HandedFile {
 public:
  // Keeps the descriptor `fd`, which it closes, under `name`.
  HandedFile(std::string name, int fd);
  ~HandedFile();
  HandedFile(const HandedFile&) = delete;
  HandedFile& operator=(const HandedFile&) = delete;

  // A new descriptor (close-on-exec) of the file handed under exactly this name, which the
  // caller closes; -1 when no file is handed under it.
  static int Take(const char* name);

 private:
  std::string m_name;
};

}  // namespace kz4::files
