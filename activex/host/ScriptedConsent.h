// Consent answered from a file of answers, for tests that drive the host as the browser does.
#pragma once

#include <string>

#include "ConsentPrompt.h"

namespace kz4::webhost {

class ScriptedConsent final : public ConsentPrompt {
 public:
  ScriptedConsent(std::string answersFile, std::string recordFile, std::string pickFile);
  bool Ask(const ConsentRequest& request) override;
  std::optional<std::string> PickFile(const std::string& origin) override;

 private:
  std::string m_answersFile;
  std::string m_recordFile;
  std::string m_pickFile;
  size_t m_asked = 0;
};

}  // namespace kz4::webhost
