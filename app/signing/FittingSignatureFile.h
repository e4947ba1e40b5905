// The signature file's place judged before a signing page asks anything of a server: a name the
// folder's file system does not take is told, and the user chooses another place in a save
// chooser opened in the signed file's folder under a name that fits.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Where a signature file goes when its own place does not take it: in the signed file's folder,
// under the signature file's name (else the signed file's name and ".xades") cut to fit.
std::u16string FittingSignatureProposal(const std::u16string& signedFile,
                                        const std::u16string& signatureFile);

// The signature file itself when its folder takes its name; otherwise `tellNotTaken` tells it
// and the local path the user chose in the save chooser comes back, or nothing on cancel.
std::optional<std::u16string> FittingSignatureFile(const std::u16string& signedFile,
                                                   const std::u16string& signatureFile,
                                                   const std::function<void()>& tellNotTaken);
