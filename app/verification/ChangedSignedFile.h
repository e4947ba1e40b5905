// Which signed file beside a signature no longer is what was signed: asked before the file is
// covered by something new (an archive time stamp), so the user is told which one changed.
#pragma once

#include <string>

class AnalizeSign;

// The reference (as the signature writes it) of the signed file, located in the analysis, whose
// digest differs from the one signature n holds; empty when the signature verifies or fails for
// another reason. Call it after the analysis located its signed files (ReadSignedFileOf).
std::u16string ChangedSignedFile(AnalizeSign& located, int n);
