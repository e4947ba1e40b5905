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
  // Keeps the descriptor `fd`, which it closes, under `name`; with -1, hands over that no file
  // stands under the name (one that could not be opened as checked), so that none is opened by it.
  HandedFile(std::string name, int fd);
  ~HandedFile();
  HandedFile(const HandedFile&) = delete;
  HandedFile& operator=(const HandedFile&) = delete;

  // A new descriptor (close-on-exec) of the file handed under exactly this name, which the
  // caller closes; -1 when no file is handed under it.
  static int Take(const char* name);
  // Whether something is handed under exactly this name: then `fd` is a new descriptor of the
  // file (close-on-exec, the caller closes it), or -1 where no file was handed under it.
  static bool Find(const char* name, int& fd);

 private:
  std::string m_name;
};

}  // namespace kz4::files
