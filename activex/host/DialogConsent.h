// Consent asked in the consent dialog and files picked in the file chooser. The application
// object is made on the first question, so a host that is never asked never needs a display.
#pragma once

#include "ConsentPrompt.h"

namespace kz4::webhost {

// The program's arguments, kept for the application object made later.
void SetProgramArguments(int argc, char** argv);

class DialogConsent final : public ConsentPrompt {
 public:
  // A dialog needs a display (X11 or Wayland) or a platform set explicitly: without one the
  // application object would end the host, and with it every page's controls.
  bool CanAsk() const override;
  bool Ask(const ConsentRequest& request) override;
  std::optional<std::string> PickFile(const std::string& origin) override;
};

}  // namespace kz4::webhost
