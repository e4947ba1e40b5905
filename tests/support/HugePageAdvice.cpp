/*
 * Reads the kernel's text reports on transparent huge pages: the system-wide setting, and the
 * flags of the one mapping of this process that holds a given address.
 */
#include "HugePageAdvice.h"

#include <fstream>
#include <sstream>
#include <string>

namespace kz4test {

bool SystemOffersHugePages() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(setting, modes);
  // The kernel puts the mode in force in brackets, as in "always [madvise] never"; a file that
  // cannot be read leaves the text empty and answers false.
  return modes.find("[always]") != std::string::npos ||
         modes.find("[madvise]") != std::string::npos;
}

bool MarkedForHugePages(std::uintptr_t address) {
  // A mapping's lines begin "start-end perms ..." in hexadecimal; its VmFlags line comes last.
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    const size_t dash = line.find('-');
    const size_t blank = line.find(' ');
    // Tells a mapping's first line from its fields: in "7f00-7f10 rw-p 00000000 08:01" the first
    // colon follows the first blank, in "Size: 4 kB" it precedes it.
    if (dash != std::string::npos && blank != std::string::npos && dash < blank &&
        line.find(':') > blank) {
      const std::uintptr_t start = std::stoull(line.substr(0, dash), nullptr, 16);
      const std::uintptr_t end = std::stoull(line.substr(dash + 1, blank - dash - 1), nullptr, 16);
      inside = start <= address && address < end;
    } else if (inside && line.starts_with("VmFlags:")) {
      std::istringstream flags(line.substr(8));
      for (std::string flag; flags >> flag;) {
        if (flag == "hg") {
          return true;
        }
      }
      return false;
    }
  }
  return false;
}

}  // namespace kz4test
