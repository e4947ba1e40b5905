// A folder the checker removes and copies libraries in, opened once by descriptor with no link
// followed at its name. Every name in it is looked at, removed and created from that descriptor:
// a link another user plants under a library's name, or swaps in while the work runs, is never
// followed, so root's copy cannot be sent into a file of someone else's choosing.
#pragma once

#include <string>

namespace kz4::installtest {

class ListedFolder {
 public:
  // Opens the folder the path names; a link or anything but a folder at its last name is
  // refused (IsOpen false, Missing telling whether nothing stands there at all). Root opens only
  // a folder it alone can have written, walked from "/" with no link followed (TrustedPath.h).
  explicit ListedFolder(const std::string& path);
  ~ListedFolder();
  ListedFolder(const ListedFolder&) = delete;
  ListedFolder& operator=(const ListedFolder&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  bool Missing() const { return m_missing; }
  int Fd() const { return m_fd; }

  // Removes the name itself, never what it points to.
  void Remove(const std::string& name) const;
  // Writes the bytes of the regular file `source` (opened once, no link followed) to a new file
  // beside the name and renames it over the name: whatever stood there is replaced, never
  // written through. The copy takes the source's permission bits. False when nothing was copied.
  bool CopyIn(const std::string& source, const std::string& name) const;

 private:
  int m_fd = -1;
  bool m_missing = false;
};

}  // namespace kz4::installtest
