/*
 * Makes the folder with mkdtemp and deletes it in the destructor; a failed attempt leaves the path
 * empty, and then nothing is removed.
 */
#include "PrivateFolder.h"

#include <stdlib.h>

#include <string>
#include <system_error>

PrivateFolder::PrivateFolder() {
  std::error_code error;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "kz4-print-XXXXXX").string();
  if (!error && ::mkdtemp(pattern.data()) != nullptr) {  // mode 0700
    m_path = pattern;
  }
}

PrivateFolder::~PrivateFolder() {
  if (!m_path.empty()) {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
}
