// Why a document whose form cannot be read is refused, when it does hold a signature: the engine
// refuses some signatures before it checks anything of them (one below a container element, one
// whose KeyInfo gives no certificate of the signer), and the user is told that reason rather
// than that the file holds no signature.
#pragma once

#include <string>

class AnalizeSign;

// The engine's reason, in the program's words, for refusing the first signature of the document
// the analysis holds; empty when it names none of those refusals (no signature, no XML).
std::u16string RefusedSignatureReason(AnalizeSign& analysis);
