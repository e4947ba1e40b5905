/*
 * Picks the prompt that asks for the user's consent, first by build and then by environment, and
 * hands its ownership to the caller.
 */
#include "ConsentPrompt.h"

#include <cstdlib>

#include "DialogConsent.h"
#ifdef KZ4_SCRIPTED_CONSENT
#include "ScriptedConsent.h"
#endif

namespace kz4::webhost {

std::unique_ptr<ConsentPrompt> MakeConsentPrompt() {
#ifdef KZ4_SCRIPTED_CONSENT
  // The tests' build only: the installed host always asks the user.
  const char* answers = std::getenv("KZ4_WEB_CONSENT_SCRIPT");
  // A variable set to an empty text counts as not set, and the dialog is used.
  if (answers != nullptr && *answers != '\0') {
    const char* record = std::getenv("KZ4_WEB_CONSENT_RECORD");
    const char* pick = std::getenv("KZ4_WEB_PICK_SCRIPT");
    return std::make_unique<ScriptedConsent>(answers, record != nullptr ? record : "", pick != nullptr ? pick : "");
  }
#endif
  return std::make_unique<DialogConsent>();
}

}  // namespace kz4::webhost
