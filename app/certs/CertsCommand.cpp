/*
 * Turns the argument list into one CertsCommand, or fills the outcome with a usage failure. A help
 * option anywhere wins first; then the first argument must name a verb, and options and operands
 * may follow in any order. Rules that depend on the whole line, such as the operand count and
 * which store goes with a key, are checked after the loop. A refused line returns a default
 * command whose verb is Help, so the caller must look at the outcome before the verb.
 */
#include "CertsCommand.h"

#include <array>
#include <cctype>
#include <utility>

#include "CertsTexts.h"

namespace {

struct VerbName {
  const char* name;
  CertsVerb verb;
  size_t operands;  // how many operands the verb takes
};

constexpr std::array<VerbName, 6> kVerbs = {{
    {"import-pfx", CertsVerb::ImportPfx, 1},
    {"import-cert", CertsVerb::ImportCertificate, 1},
    {"import-crl", CertsVerb::ImportCrl, 1},
    {"list", CertsVerb::List, 0},
    {"remove", CertsVerb::Remove, 1},
    {"export", CertsVerb::Export, 1},
}};

// The stores the program reads; any other name is refused rather than made.
std::optional<std::string> KnownStore(const std::string& name) {
  std::string upper;
  for (const char c : name) {
    // The cast matters: std::toupper is undefined for negative values, which a plain char may hold
    // for non-ASCII bytes. "root" becomes "ROOT", the spelling that later comparisons rely on.
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (upper == "MY" || upper == "CA" || upper == "ROOT") {
    return upper;
  }
  return std::nullopt;
}

CertsCommand Refuse(CertsOutcome& outcome, std::string message) {
  outcome = CertsOutcome::Failure(CertsExit::Usage, std::move(message) + "\n" + CertsTextOf(kCertsTryHelp));
  return CertsCommand{};
}

// The option's name only: whatever follows '=' may be a secret typed by mistake.
std::string OptionName(const std::string& arg) { return arg.substr(0, arg.find('=')); }

}  // namespace

CertsCommand CertsCommand::Parse(const std::vector<std::string>& args, CertsOutcome& outcome) {
  outcome = CertsOutcome::Success();
  CertsCommand command;
  if (args.empty()) {
    return Refuse(outcome, CertsTextOf(kCertsNoCommand));
  }
  // Values are scanned as well, so "export X --out -h" asks for help and does not name a file
  // "-h".
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      return command;  // Help
    }
  }
  const VerbName* verb = nullptr;
  for (const VerbName& candidate : kVerbs) {
    if (args[0] == candidate.name) {
      verb = &candidate;
    }
  }
  if (verb == nullptr) {
    return Refuse(outcome, CertsTextWith(kCertsUnknownCommand, {OptionName(args[0])}));
  }
  command.verb = verb->verb;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as an operand; anything longer that starts with a dash is an option.
    if (arg.rfind("-", 0) != 0 || arg == "-") {
      command.operands.push_back(arg);
      continue;
    }
    const bool takesValue = arg == "--store" || arg == "--key" || arg == "--out";
    // This runs before the verb is considered: "list --key" complains of a missing value, "list
    // --key k.pem" of an unknown option. It also keeps the ++i below within the list.
    if (takesValue && i + 1 >= args.size()) {
      return Refuse(outcome, CertsTextWith(kCertsOptionNeedsValue, {arg}));
    }
    if (arg == "--store") {
      command.store = KnownStore(args[++i]);
      if (!command.store) {
        return Refuse(outcome, CertsTextWith(kCertsUnknownStore, {args[i]}));
      }
    } else if (arg == "--key" && command.verb == CertsVerb::ImportCertificate) {
      command.keyFile = args[++i];
    } else if (arg == "--out" && command.verb == CertsVerb::Export) {
      command.outFile = args[++i];
    } else if ((arg == "--der" || arg == "--pem") && command.verb == CertsVerb::Export) {
      command.pem = arg == "--pem";
    } else {
      return Refuse(outcome, CertsTextWith(kCertsUnknownOption, {OptionName(arg), verb->name}));
    }
  }
  if (command.operands.size() != verb->operands) {
    return Refuse(outcome, CertsTextWith(kCertsWrongArgumentCount, {verb->name}));
  }
  // With no store named the command passes. The comparison is exact because KnownStore has already
  // made "my" into "MY".
  if (command.verb == CertsVerb::ImportPfx && command.store && *command.store != "MY") {
    return Refuse(outcome, CertsTextOf(kCertsPfxIntoMyOnly));
  }
  // A key alone or a store alone is enough. Both together are accepted only for MY, and neither is
  // refused because the destination would be unknown.
  if (command.verb == CertsVerb::ImportCertificate) {
    if (command.keyFile && command.store && *command.store != "MY") {
      return Refuse(outcome, CertsTextOf(kCertsKeyIntoMyOnly));
    }
    if (!command.keyFile && !command.store) {
      return Refuse(outcome, CertsTextOf(kCertsNameStoreOrKey));
    }
  }
  return command;
}
