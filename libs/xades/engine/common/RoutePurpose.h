// What a signature document's text is about to go through, as the streaming route's door
// (document/StreamingRoute.h) decides it; the class declaration names it in its loading member.
#pragma once

namespace kz4::xades {

// What the text is about to go through.
enum class RoutePurpose {
  kLoad,           // loading a signature document (SetSignatureFile, SetSignatureFile2)
  kReload,         // loading again the text the current route's signing made: as a load, but
                   // the written escapes and the signature namespaces keep it on that route
  kEnvelopedSign,  // digesting the stored document for an enveloped signature and splicing it in
  kVerify,         // verifying the signatures of the stored document
};

}  // namespace kz4::xades
