#include "CertsCommand.h"

#include <array>
#include <cctype>
#include <utility>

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
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (upper == "MY" || upper == "CA" || upper == "ROOT") {
    return upper;
  }
  return std::nullopt;
}

CertsCommand Refuse(CertsOutcome& outcome, std::string message) {
  outcome = CertsOutcome::Failure(CertsExit::Usage,
                                  std::move(message) + "\nTry 'korvandel-certs --help'.");
  return CertsCommand{};
}

// The option's name only: whatever follows '=' may be a secret typed by mistake.
std::string OptionName(const std::string& arg) { return arg.substr(0, arg.find('=')); }

}  // namespace

CertsCommand CertsCommand::Parse(const std::vector<std::string>& args, CertsOutcome& outcome) {
  outcome = CertsOutcome::Success();
  CertsCommand command;
  if (args.empty()) {
    return Refuse(outcome, "No command given.");
  }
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
    return Refuse(outcome, "Unknown command '" + OptionName(args[0]) + "'.");
  }
  command.verb = verb->verb;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("-", 0) != 0 || arg == "-") {
      command.operands.push_back(arg);
      continue;
    }
    const bool takesValue = arg == "--store" || arg == "--key" || arg == "--out";
    if (takesValue && i + 1 >= args.size()) {
      return Refuse(outcome, "Option " + arg + " needs a value.");
    }
    if (arg == "--store") {
      command.store = KnownStore(args[++i]);
      if (!command.store) {
        return Refuse(outcome, "Unknown store '" + args[i] + "': the stores are MY, CA and ROOT.");
      }
    } else if (arg == "--key" && command.verb == CertsVerb::ImportCertificate) {
      command.keyFile = args[++i];
    } else if (arg == "--out" && command.verb == CertsVerb::Export) {
      command.outFile = args[++i];
    } else if ((arg == "--der" || arg == "--pem") && command.verb == CertsVerb::Export) {
      command.pem = arg == "--pem";
    } else {
      return Refuse(outcome, "Unknown option " + OptionName(arg) + " for " + verb->name + ".");
    }
  }
  if (command.operands.size() != verb->operands) {
    return Refuse(outcome, std::string("Wrong number of arguments for ") + verb->name + ".");
  }
  if (command.verb == CertsVerb::ImportPfx && command.store && *command.store != "MY") {
    return Refuse(outcome, "A PKCS#12 file is imported into MY only.");
  }
  if (command.verb == CertsVerb::ImportCertificate) {
    if (command.keyFile && command.store && *command.store != "MY") {
      return Refuse(outcome, "A certificate with its key is imported into MY only.");
    }
    if (!command.keyFile && !command.store) {
      return Refuse(outcome, "Name the store (--store CA or --store ROOT), or give the key (--key).");
    }
  }
  return command;
}

const char* CertsCommand::HelpText() {
  return R"(Usage: korvandel-certs COMMAND [OPTIONS]
Brings certificates and their keys into the certificate stores that Korvandel signs and
verifies with, lists them, removes them and exports them.

Commands:
  import-pfx FILE               Imports a PKCS#12 (.p12, .pfx) file: its certificate with the
                                private key into MY, the other certificates it carries into CA.
                                The password is asked for on the terminal, or read as one line
                                from standard input when that is not a terminal.
  import-cert FILE --key KEY    Imports a certificate (PEM or DER) with its private key (PEM)
                                into MY; other certificates in FILE go into CA. An encrypted key
                                asks for its password as import-pfx does.
  import-cert FILE --store S    Imports the certificates of FILE (PEM or DER) into CA or ROOT
                                (or MY, without a key).
  import-crl FILE [--store S]   Imports a certificate revocation list (PEM or DER); store CA
                                unless another is named.
  list [--store S]              Lists the certificates and revocation lists of MY, CA and ROOT
                                that you imported: subject, issuer, serial number, validity and
                                SHA-1 thumbprint. With --store, lists that one store, the
                                system's trusted roots included (list --store ROOT).
  remove THUMBPRINT [--store S] Removes the certificate (with its key, in MY) from the store, or
                                from every store that holds it.
  export THUMBPRINT [--store S] [--der | --pem] [--out FILE]
                                Writes the certificate, PEM unless --der is given, to FILE or
                                to standard output.

A thumbprint is 40 hexadecimal digits; blanks and colons between them are allowed (quote it).
Stores: MY (personal certificates with keys), CA, ROOT. KZ4_STORE_DIR names the store folder.
No option takes a password.

Exit codes: 0 done, 2 wrong command line or unknown store, 3 file unreadable or broken,
4 wrong password, 5 key missing or not belonging to the certificate, 6 thumbprint not found,
7 store or output not writable, or the certificate is a read-only system one.
)";
}
