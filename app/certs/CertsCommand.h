// The command line of korvandel-certs, read into one command. No option takes a password: it is
// asked for on the terminal or read from standard input (PasswordPrompt).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CertsExit.h"

enum class CertsVerb { Help, ImportPfx, ImportCertificate, ImportCrl, List, Remove, Export };

struct CertsCommand {
  CertsVerb verb = CertsVerb::Help;
  std::vector<std::string> operands;  // files, or the thumbprint
  std::optional<std::string> store;   // canonical name: "MY", "CA" or "ROOT"
  std::optional<std::string> keyFile;
  bool pem = true;  // export format
  std::optional<std::string> outFile;

  // The command, or a usage failure whose message says what is wrong.
  static CertsCommand Parse(const std::vector<std::string>& args, CertsOutcome& outcome);
};
