/*
 * Converts the Nautilus file list to local paths, all or nothing: one item without a path empties
 * the result. The list is only read and stays the caller's.
 */
#include "NautilusSelection.h"

#include <nautilus-extension.h>

bool NautilusSelection::GetPaths(std::vector<std::string>& out) const {
  out.clear();
  for (GList* node = m_files; node != nullptr; node = node->next) {
    GFile* location = nautilus_file_info_get_location(NAUTILUS_FILE_INFO(node->data));
    char* path = location != nullptr ? g_file_get_path(location) : nullptr;
    if (location != nullptr) {
      g_object_unref(location);
    }
    if (path == nullptr) {
      out.clear();
      return false;
    }
    out.emplace_back(path);
    g_free(path);
  }
  return true;
}
