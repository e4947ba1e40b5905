// One replacement made by text-level canonicalisation, kept until the mark is put back.
#pragma once

#include <cstdint>
#include <string>

struct CanonicalMark {
  int32_t number = 0;     // the number written into the mark
  std::string replaced;   // the text the mark stands for
  std::string mark;       // "S<number>E" for references, "<?pi-<number>?>" for comments
  std::string canonical;  // what goes back in its place in a canonical text
  std::string unused;     // always empty
  int32_t kind = 0;       // 1 entity reference, 2 character reference, 3 comment
};
