// What a file or folder chooser is opened with.
#pragma once

#include <string>

class QWidget;

struct FileChoice {
  // Window caption; empty keeps the chooser's own.
  std::u16string caption;
  // Extension added to a typed name that has none, without the dot; empty adds nothing.
  std::u16string defaultExtension;
  // Filter in the pairs form "name|pattern|name|pattern|" (patterns separated by ";").
  std::u16string filter;
  // File name (or path) the chooser opens with.
  std::u16string initialName;
  QWidget* owner = nullptr;
};

struct FolderChoice {
  std::u16string title;
  QWidget* owner = nullptr;
};
