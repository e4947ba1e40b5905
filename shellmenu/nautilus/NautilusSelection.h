// The files Nautilus hands the menu provider, given to the handler as local paths.
#pragma once

#include <glib.h>

#include "SelectionSource.h"

class NautilusSelection final : public SelectionSource {
 public:
  explicit NautilusSelection(GList* files) : m_files(files) {}
  // False when an item has no local path (a remote or virtual location).
  bool GetPaths(std::vector<std::string>& out) const override;

 private:
  GList* m_files;
};
