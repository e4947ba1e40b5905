/*
 * Answers consent questions and file picks from text files. Each question takes the next line of
 * the answers file, so the lines must stand in the order the questions come; the count of
 * questions asked is the only state that changes between calls.
 */
#include "ScriptedConsent.h"

#include <fstream>
#include <string>

namespace kz4::webhost {

ScriptedConsent::ScriptedConsent(std::string answersFile, std::string recordFile, std::string pickFile)
    : m_answersFile(std::move(answersFile)), m_recordFile(std::move(recordFile)), m_pickFile(std::move(pickFile)) {}

std::optional<std::string> ScriptedConsent::PickFile(const std::string&) {
  std::ifstream picked(m_pickFile);
  std::string path;
  // A missing file and an empty first line both count as no file picked.
  if (!std::getline(picked, path) || path.empty()) {
    return std::nullopt;
  }
  return path;
}

bool ScriptedConsent::Ask(const ConsentRequest& request) {
  std::ifstream answers(m_answersFile);
  std::string line;
  bool allowed = false;
  for (size_t k = 0; std::getline(answers, line); ++k) {
    if (k == m_asked) {
      // Only the exact text "allow" consents; a missing file or too few lines denies.
      allowed = line == "allow";
      break;
    }
  }
  ++m_asked;
  if (!m_recordFile.empty()) {
    std::ofstream record(m_recordFile, std::ios::app);
    // One question a line: the digest lines of several documents are kept apart by " | ".
    std::string digest = request.digest;
    for (size_t at = digest.find('\n'); at != std::string::npos; at = digest.find('\n', at)) {
      digest.replace(at, 1, " | ");
    }
    record << request.origin << '\t' << request.CertificateLine() << '\t' << digest << '\t'
           << (allowed ? "allow" : "deny") << '\n';
  }
  return allowed;
}

}  // namespace kz4::webhost
