#include "FittingSignatureFile.h"

#include "FileChoosers.h"
#include "SigningPaths.h"

namespace {

// How the name of a signature file ends.
constexpr char16_t kXadesEnding[] = u".xades";

}  // namespace

std::u16string FittingSignatureProposal(const std::u16string& signedFile,
                                        const std::u16string& signatureFile) {
  const std::u16string name = FileNameOf(signatureFile);
  const std::u16string proposed = JoinFolderAndName(
      FolderOf(signedFile), name.empty() ? FileNameOf(signedFile) + kXadesEnding : name);
  return PathThatFits(proposed, kXadesEnding);
}

std::optional<std::u16string> FittingSignatureFile(const std::u16string& signedFile,
                                                   const std::u16string& signatureFile,
                                                   const std::function<void()>& tellNotTaken) {
  if (NameFitsFolder(signatureFile)) {
    return signatureFile;
  }
  tellNotTaken();
  std::u16string chosen;
  if (SelectSaveXadesFile(FittingSignatureProposal(signedFile, signatureFile), chosen) == 0 ||
      chosen.empty()) {
    return std::nullopt;
  }
  // A chosen name the file system does not take either is told at the save.
  return LocalPath(chosen);
}
