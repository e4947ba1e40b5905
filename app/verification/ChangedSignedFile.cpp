#include "ChangedSignedFile.h"

#include <vector>

#include "AnalizeSign.h"
#include "ErrorDescription.h"
#include "engine/common/KZ4XAdESCodes.h"

std::u16string ChangedSignedFile(AnalizeSign& located, int n) {
  if (located.VerifySignature(n) == 0) {
    return {};
  }
  ErrorDescription error;
  if (located.GetErrorDesc(error) != KZ4ER_XADES_DIGEST_DIFFERS) {
    return {};
  }
  std::vector<std::u16string> paths;
  std::vector<std::u16string> names;
  located.GetSignedFiles(paths, names);
  // The engine's description starts with the reference it judged; the longest name that
  // matches, so that "umowa.txt" is not taken for "umowa.txt.bak".
  std::u16string changed;
  for (const std::u16string& name : names) {
    if (!name.empty() && name.size() > changed.size() && error.libraryText.starts_with(name)) {
      changed = name;
    }
  }
  return changed;
}
