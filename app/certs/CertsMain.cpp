// korvandel-certs: brings certificates and keys into the stores the program reads.
#include <cstdio>
#include <string>
#include <vector>

#include "CertsCommand.h"
#include "CertsImporter.h"
#include "CertsInventory.h"
#include "CertsTexts.h"
#include "NoLanguageTexts.h"
#include "Utf.h"

namespace {

CertsOutcome Run(const CertsCommand& command) {
  const std::vector<std::string> stores =
      command.store ? std::vector<std::string>{*command.store} : CertsInventory::AllStores();
  switch (command.verb) {
    case CertsVerb::Help:
      std::fputs(CertsTextOf(kCertsUsage).c_str(), stdout);
      return CertsOutcome::Success();
    case CertsVerb::ImportPfx:
      return CertsImporter::ImportPfx(command.operands[0]);
    case CertsVerb::ImportCertificate:
      return command.keyFile
                 ? CertsImporter::ImportCertificateWithKey(command.operands[0], *command.keyFile)
                 : CertsImporter::ImportCertificates(command.operands[0], *command.store);
    case CertsVerb::ImportCrl:
      return CertsImporter::ImportCrl(command.operands[0], command.store.value_or("CA"));
    case CertsVerb::List:
      // The user's own certificates, unless one store is asked for: then the system's too.
      return CertsInventory::List(stores, command.store.has_value());
    case CertsVerb::Remove:
      return CertsInventory::Remove(command.operands[0], stores);
    case CertsVerb::Export:
      return CertsInventory::Export(command.operands[0], stores, command.pem, command.outFile);
  }
  return CertsOutcome::Failure(CertsExit::Usage, CertsTextWith(kCertsUnknownCommand, {""}));
}

}  // namespace

int main(int argc, char** argv) {
  if (!LoadCertsTexts()) {
    // Without its texts the tool cannot say anything in the user's language: it says why in
    // both of the program's first languages and does nothing.
    std::fprintf(stderr, "korvandel-certs: %s\n", kz4::text::ToUtf8(kNoLanguageTextsMessage).c_str());
    return static_cast<int>(CertsExit::BadFile);
  }
  CertsOutcome outcome;
  const CertsCommand command = CertsCommand::Parse(std::vector<std::string>(argv + 1, argv + argc), outcome);
  if (outcome.exit == CertsExit::Ok) {
    outcome = Run(command);
  }
  if (outcome.exit != CertsExit::Ok) {
    std::fprintf(stderr, "korvandel-certs: %s\n", outcome.message.c_str());
  }
  return static_cast<int>(outcome.exit);
}
