// What the file manager hands the handler about the selected items: their paths in the order of
// the selection, when it can give the items as local paths at all.
#pragma once

#include <string>
#include <vector>

class SelectionSource {
 public:
  virtual ~SelectionSource() = default;
  // False when the selection cannot be given as paths (the items are not local files).
  virtual bool GetPaths(std::vector<std::string>& out) const = 0;
};
